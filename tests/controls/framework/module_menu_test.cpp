// Menu access: replies of each shape against a scripted bus, the texts of the
// failures, and the link a call opens itself let go on every way out.

#include "controls/framework/module_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engineclient/bus_frame.h"
#include "platform/com/class_registry.h"
#include "support/msg_error.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using controls_test::CScriptedBus;

// A reply frame of `length` bytes: `value` from `at`, the code over bytes 5-6 and, in
// a typed reply, the type at 7.
std::vector<uint8_t> Reply(size_t length, uint16_t code, uint8_t type,
                           const std::vector<uint8_t>& value, size_t at) {
    // The frame starts all zeros with its own length in byte 2; a 20-byte reply gets 20 there and
    // a typed reply 57.
    std::vector<uint8_t> f(length, 0);
    f[2] = static_cast<uint8_t>(length);
    // The value is copied before the code is written, so a value placed from byte 3 loses its
    // bytes at 5-6 to the code. In the 20-byte case {11 22 33 44} at 3 with code 0x0801 reads back
    // as 11 22 01 08.
    std::copy(value.begin(), value.end(), f.begin() + static_cast<long>(at));
    f[5] = static_cast<uint8_t>(code & 0xFF);
    f[6] = static_cast<uint8_t>(code >> 8);
    // The type goes in only when the value starts after byte 7. A value placed from 3 leaves byte
    // 7 alone, so the 0xAA passed in the 20-byte case never reaches the frame.
    if (length > 7 && at > 7) f[7] = type;
    // The checksum is set after every other byte so that it covers them. A byte changed afterwards
    // needs it set again.
    SetFrameChecksum(f.data());
    return f;
}

std::vector<uint8_t> Typed(uint16_t code, uint8_t type, const std::vector<uint8_t>& value) {
    // A typed reply is 57 bytes with the type at 7 and the value from byte 8.
    return Reply(57, code, type, value, 8);
}

std::vector<uint8_t> FloatValue(float v, const char* format) {
    // The size is 4 float bytes, the format, and one more byte that the zero fill leaves as the
    // format's NUL. For "%.2f" that is 4 + 4 + 1 = 9 bytes.
    std::vector<uint8_t> bytes(4 + std::strlen(format) + 1, 0);
    // The float's bytes are copied as they lie in memory, in host order.
    std::memcpy(bytes.data(), &v, 4);
    std::memcpy(bytes.data() + 4, format, std::strlen(format));
    return bytes;
}

class ModuleMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus is attached to the shared state before the fake engine is registered. A call
        // that opens its own link then reaches this scripted bus.
        state_->bus = bus_;
        ASSERT_EQ(platform::RegisterClassObject(platform::CLSID_Engine,
                                                fake::MakeFakeEngine(state_).Get(),
                                                platform::CLSCTX_INPROC_SERVER, &cookie_),
                  platform::S_OK);
    }
    // The cookie from SetUp takes the registration back out, so the next test registers afresh.
    void TearDown() override { platform::RevokeClassObject(cookie_); }
    void Answer(std::optional<std::vector<uint8_t>> reply) {
        // Every request gets this same reply, whatever frame was sent. The reply is captured by
        // value, so it outlives the caller's argument.
        bus_->answer = [reply](const uint8_t*) { return reply; };
    }
    // The call's failure text, "" when it did not throw; the link it opened is gone either way.
    std::string Thrown(const std::function<void()>& call) {
        std::string text;
        // Only MsgError is caught here. Any other exception leaves the helper and fails the test.
        try {
            call();
        } catch (const support::MsgError& e) {
            text = e.Text();
        }
        // This is checked after a return and after a throw alike. The failure text is streamed so
        // the failing case can be told.
        EXPECT_EQ(state_->liveClients.load(), 0) << text;
        return text;
    }

    testing_support::TempRunDir run_;
    controls_test::CIniFolder ini_;
    // The state is shared with the fake engine. The tests read its live link count through it and
    // flip flags such as unreachable on it.
    std::shared_ptr<fake::FakeEngineState> state_ = std::make_shared<fake::FakeEngineState>();
    std::shared_ptr<CScriptedBus> bus_ = std::make_shared<CScriptedBus>();
    uint32_t cookie_ = 0;
};

TEST_F(ModuleMenuTest, RawReadsTakeBothShapesAndCheckTheCodeFirst) {
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> reply;
        std::string error;
        std::vector<uint8_t> value;  // the 4 bytes read
    };
    const Case cases[] = {
        {"20 bytes",
         Reply(20, 0x0801, 0xAA, {0x11, 0x22, 0x33, 0x44}, 3),
         "",
         // bytes 3.. hold the value, the code sits in 5-6 inside it
         {0x11, 0x22, 0x01, 0x08}},
        {"57 bytes", Typed(0x0801, 2, {0x05, 0x00, 0x07, 0x00}), "", {0x05, 0x00, 0x07, 0x00}},
        {"another code", Typed(0x0802, 2, {5}), "Menu error", {}},
        {"another code and length", Reply(30, 0x0802, 0, {}, 3), "Menu error", {}},
        {"another length", Reply(30, 0x0801, 0, {}, 3), "Unknown packet size", {}},
        {"no reply", std::nullopt, "No module response", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.reply);
        // The 0xEE fill shows any byte the read leaves unwritten. The bytes are compared only when
        // no error is expected.
        uint8_t value[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // A null link makes the call open its own link; Thrown then checks that it was let go.
        EXPECT_EQ(Thrown([&] { controls::ReadMenuData(nullptr, 0x3000, 0x0801, value, 4); }),
                  c.error);
        if (c.error.empty()) {
            EXPECT_EQ(std::vector<uint8_t>(value, value + 4), c.value);
        }
    }
}

TEST_F(ModuleMenuTest, WritesSendSixteenBytesAndTakeTheReplysValueBack) {
    std::vector<uint8_t> sent;
    bus_->answer = [&](const uint8_t* f) -> std::optional<std::vector<uint8_t>> {
        // The frame is recorded with the length it carries in its own byte 2.
        sent.assign(f, f + f[2]);
        return Typed(0x0010, 4, {0x34, 0x12});  // the module keeps its own value
    };
    uint8_t value[2] = {0x05, 0x00};
    controls::WriteMenuData(nullptr, 0x5000, 0x0010, value, 2);
    ASSERT_EQ(sent.size(), 24u);
    // Bytes 0-1 hold address 0x5000 high byte first, and byte 2 holds the length of 24. Byte 3 is
    // 0xF0, bytes 4-5 hold code 0x0010 low byte first, and byte 6 is 0x03.
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 7),
              (std::vector<uint8_t>{0x50, 0x00, 24, 0xF0, 0x10, 0x00, 0x03}));
    EXPECT_EQ(sent[7], 0x05);
    // The value takes 16 bytes from byte 7: 0x05, then zeros, the 0x00 written included. Byte 23,
    // the last, is not compared.
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 8, sent.begin() + 23),
              std::vector<uint8_t>(15, 0));
    // After a write the buffer holds the reply's value 0x1234, not the 0x0005 that was sent.
    EXPECT_EQ(value[0], 0x34);
    EXPECT_EQ(value[1], 0x12);
}

TEST_F(ModuleMenuTest, TypedReadsGiveTextsByTypeAndRefuseTheRest) {
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        std::string text;  // "" with an error
        int type;
        std::string error;
    };
    // Both numbers show in the text side by side in hex: address 0x3000 and code 0x0801 give
    // "30000801".
    const std::string refused = "fcode[30000801] t[Unknown return type] type[7]";
    // Worked values: word {0x10, 0x27} is 0x2710 = 10000 and hex word 0x000A prints "000A". BCD
    // {0x34, 0x12} gives "12.34", and type 0x47 is reported as 7. "%-+6.1lf%%" with 0.5 gives
    // "+0.5" left-justified in 6 columns, then "%". A 20-byte reply is refused for a typed read
    // even though a raw read takes it.
    const Case cases[] = {
        {"byte", Typed(0x0801, 1, {200}), "200", 1, ""},
        {"word", Typed(0x0801, 2, {0x10, 0x27}), "10000", 2, ""},
        {"hex word", Typed(0x0801, 4, {0x0A, 0x00}), "000A", 4, ""},
        {"float", Typed(0x0801, 7, FloatValue(100.0f, "%.2f")), "100.00", 7, ""},
        {"type 0x47 is a float", Typed(0x0801, 0x47, FloatValue(2.5f, "%5.1f l")), "  2.5 l", 7,
         ""},
        {"float with %% and flags", Typed(0x0801, 7, FloatValue(0.5f, "%-+6.1lf%%")), "+0.5  %", 7,
         ""},
        {"bcd", Typed(0x0801, 10, {0x34, 0x12, 0x00, 0x00}), "12.34", 10, ""},
        {"typed read of 20 bytes", Reply(20, 0x0801, 1, {1}, 3), "", 0, "Unknown packet size"},
        {"another code", Typed(0x0802, 1, {1}), "", 0, "Menu error"},
        {"unknown type", Typed(0x0801, 3, {1}), "", 0,
         "fcode[30000801] t[Unknown return type] type[3]"},
        {"raw text type", Typed(0x0801, 0, {'a'}), "", 0,
         "fcode[30000801] t[Unknown return type] type[0]"},
        {"format with %s", Typed(0x0801, 7, FloatValue(1.0f, "%s")), "", 0, refused},
        {"format with two conversions", Typed(0x0801, 7, FloatValue(1.0f, "%f %f")), "", 0,
         refused},
        {"format with %n", Typed(0x0801, 7, FloatValue(1.0f, "%f%n")), "", 0, refused},
        {"format with a * width", Typed(0x0801, 7, FloatValue(1.0f, "%*f")), "", 0, refused},
        {"format of an integer", Typed(0x0801, 7, FloatValue(1.0f, "%d")), "", 0, refused},
        {"huge width", Typed(0x0801, 7, FloatValue(1.0f, "%99999f")), "", 0, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.reply);
        std::string text;
        // Type starts at -1 so a call that never sets it shows.
        int type = -1;
        EXPECT_EQ(Thrown([&] { controls::ReadMenuValue(nullptr, 0x3000, 0x0801, &text, &type); }),
                  c.error);
        if (c.error.empty()) {
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(type, c.type);
        }
    }
}

// A caller tells the module's "no such entry" from a reply lost on the line:
// the kind of what is thrown says which, the text stays the system's.
TEST_F(ModuleMenuTest, ALostReplyIsToldApartFromTheModulesAnswer) {
    enum Kind { Lost, NoEntry, Other };
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> reply;
        bool typed;
        Kind kind;
    };
    const Case cases[] = {
        {"no reply, raw", std::nullopt, false, Lost},
        {"no reply, typed", std::nullopt, true, Lost},
        {"another code, raw", Typed(0x0802, 2, {5}), false, NoEntry},
        {"another code, typed", Typed(0x0802, 2, {5}), true, NoEntry},
        {"another length, raw", Reply(30, 0x0801, 0, {}, 3), false, NoEntry},
        {"20 bytes, typed", Reply(20, 0x0801, 1, {1}, 3), true, NoEntry},
        {"unknown type: the entry exists", Typed(0x0801, 3, {1}), true, Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.reply);
        // The kind stays empty when nothing is thrown, and then the comparison fails.
        std::optional<Kind> kind;
        try {
            uint8_t value[4];
            std::string text;
            if (c.typed)
                controls::ReadMenuValue(nullptr, 0x3000, 0x0801, &text);
            else
                controls::ReadMenuData(nullptr, 0x3000, 0x0801, value, 4);
        } catch (const controls::NoModuleResponse& e) {
            kind = Lost;
            EXPECT_EQ(e.Text(), "No module response");
        } catch (const controls::NoSuchMenuEntry&) {
            kind = NoEntry;
        } catch (const support::MsgError&) {
            kind = Other;
        }
        EXPECT_EQ(kind, c.kind);
    }
}

// An entry some modules lack: one lost reply is asked again; the entry is
// missing after a second silence or any answer that is no value.
TEST_F(ModuleMenuTest, AnOptionalEntryIsAskedOnceMoreAfterALostReply) {
    struct Case {
        const char* what;
        std::vector<std::optional<std::vector<uint8_t>>> replies;  // one per request
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"first lost", {std::nullopt, Typed(0x0110, 2, {2, 0})}, "2"},
        {"both lost", {std::nullopt, std::nullopt}, std::nullopt},
        {"answered at once", {Typed(0x0110, 2, {3, 0})}, "3"},
        {"another code", {Typed(0x0802, 2, {5})}, std::nullopt},
        {"lost, then another code", {std::nullopt, Typed(0x0802, 2, {5})}, std::nullopt},
        {"unknown type", {Typed(0x0110, 3, {1})}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t asked = 0;
        // Each request takes the next scripted reply, and silence once the list is used up. An
        // extra request therefore shows in the count without changing the outcome.
        bus_->answer = [&](const uint8_t*) -> std::optional<std::vector<uint8_t>> {
            const size_t n = asked++;
            return n < c.replies.size() ? c.replies[n] : std::nullopt;
        };
        int type = -1;
        EXPECT_EQ(controls::ReadOptionalMenuValue(nullptr, 0x1000, 0x0110, &type), c.value);
        // A second request follows only a lost first reply. Another code or an unknown type ends
        // the read without asking again.
        EXPECT_EQ(asked, c.replies.size());
        if (c.value) {
            EXPECT_EQ(type, 2);
        }
        // The link the call opened is gone after each case, whichever way it ended.
        EXPECT_EQ(state_->liveClients.load(), 0);
    }
}

TEST_F(ModuleMenuTest, AFormatWithoutItsNulInsideTheReplyIsRefused) {
    std::vector<uint8_t> reply = Typed(0x0801, 7, FloatValue(1.0f, "%f"));
    // The float sits at bytes 8-11 and the format starts at 12. With 'x' up to the end and "%f" at
    // 13-14, the format reads "x%fxx…" with no NUL inside the reply.
    std::fill(reply.begin() + 12, reply.end(), 'x');  // no NUL up to the last byte
    reply[13] = '%';
    reply[14] = 'f';
    EXPECT_FALSE(controls::MenuFloatFormat(reply.data(), reply.size()));
    // Zeroing the last byte closes the same text within the reply, so one conversion is found and
    // the format is accepted.
    reply.back() = 0;  // the last byte of the reply closes it
    EXPECT_TRUE(controls::MenuFloatFormat(reply.data(), reply.size()));
}

TEST(MenuFloatText, TheModulesFormatOnlyWhenItIsClosedWithinTheValueBytes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> value;  // the float, then what follows it
        size_t count;
        std::string text;
    };
    // These 12 characters fill bytes 4-15 of a 16-byte value, so their NUL lands at 16, one past
    // the count.
    std::vector<uint8_t> unclosed = FloatValue(2.5f, "%.3fxxxxxxxx");  // 12 characters
    const Case cases[] = {
        {"module format", FloatValue(2.5f, "%.3f"), 16, "2.500"},
        {"no format", FloatValue(2.5f, ""), 16, "2.5"},
        {"refused format", FloatValue(2.5f, "%d"), 16, "2.5"},
        {"two conversions", FloatValue(2.5f, "%f%f"), 16, "2.5"},
        {"format not closed within the 12 bytes after the float", unclosed, 16, "2.5"},
        {"closed in the last of them", FloatValue(2.5f, "%.3fxxxxxxx"), 16, "2.500xxxxxxx"},
        {"only the float", FloatValue(1e6f, ""), 4, "1e+06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> value = c.value;
        // The value is padded with zeros up to the count, so the function has count bytes to read.
        // A longer value is never cut.
        value.resize(std::max<size_t>(value.size(), c.count), 0);
        EXPECT_EQ(controls::MenuFloatText(value.data(), c.count), c.text);
    }
}

TEST_F(ModuleMenuTest, WithoutAnEngineEveryCallSaysSo) {
    // With the engine unreachable, each call fails with the same text, and Thrown checks that no
    // link is left.
    state_->unreachable = true;
    uint8_t value[4] = {};
    std::string text;
    EXPECT_EQ(Thrown([&] { controls::ReadMenuData(nullptr, 0x3000, 0x0801, value, 4); }),
              "No engine");
    EXPECT_EQ(Thrown([&] { controls::WriteMenuData(nullptr, 0x3000, 0x0801, value, 4); }),
              "No engine");
    EXPECT_EQ(Thrown([&] { controls::ReadMenuValue(nullptr, 0x3000, 0x0801, &text); }),
              "No engine");
}

TEST_F(ModuleMenuTest, TheCallersLinkIsUsedAndKept) {
    ComPtr<IEngineLink> link = ConnectEngine(nullptr, ini_.SystemIni());
    ASSERT_TRUE(link);
    Answer(Typed(0x0801, 1, {3}));
    std::string text;
    controls::ReadMenuValue(link.Get(), 0x3000, 0x0801, &text);
    EXPECT_EQ(text, "3");
    // The caller's link is used and not released: the one link stays live while `link` holds it.
    EXPECT_EQ(state_->liveClients.load(), 1);
}

}  // namespace
