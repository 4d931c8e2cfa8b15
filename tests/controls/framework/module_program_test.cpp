// The module's program: the load and save frames byte for byte, the text a
// load reply carries in each of its shapes, the edit's view of the text, and
// the calls through a link against a scripted bus.

#include "controls/framework/module_program.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engineclient/bus_frame.h"
#include "platform/com/class_registry.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Checksummed(Bytes f) {
    f[2] = static_cast<uint8_t>(f.size());
    SetFrameChecksum(f.data());
    return f;
}

// The module's plain reply: 00 00 (n + 5) text NUL checksum.
Bytes PlainReply(const std::string& text) {
    Bytes f{0, 0, 0};
    f.insert(f.end(), text.begin(), text.end());
    f.push_back(0);
    f.push_back(0);
    return Checksummed(f);
}

// A 57-byte reply in the menu layout: address, code 0x0810, a type, 16 value bytes from 8.
Bytes MenuLayoutReply(const std::string& value) {
    Bytes f(57, 0);
    f[3] = 0x00;
    f[4] = 0x80;
    f[5] = 0x10;
    f[6] = 0x08;
    f[7] = 0x00;
    std::copy(value.begin(), value.end(), f.begin() + 8);
    return Checksummed(f);
}

TEST(ModuleProgramFrames, LoadAndSaveByteForByte) {
    uint8_t frame[256] = {};
    ASSERT_EQ(controls::BuildProgramLoadRequest(frame, 0x8000), 12u);
    EXPECT_EQ(Bytes(frame, frame + 12),
              (Bytes{0x80, 0x00, 0x0C, 0xF0, 0x10, 0x08, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x9E}));

    ASSERT_EQ(controls::BuildProgramSaveRequest(frame, 0x5001, "LD\r\n"), 13u);
    Bytes save{0x50, 0x01, 0x0D, 0xF0, 0x10, 0x08, 0x0B, 'L', 'D', '\r', '\n', 0x00};
    uint8_t sum = 0;
    for (uint8_t b : save) sum = static_cast<uint8_t>(sum + b);
    save.push_back(sum);
    EXPECT_EQ(Bytes(frame, frame + 13), save);

    // The longest text fills the frame; one more character does not fit.
    const std::string longest(controls::kProgramMaxBytes, 'x');
    ASSERT_EQ(controls::BuildProgramSaveRequest(frame, 0x8000, longest), 255u);
    EXPECT_EQ(frame[2], 255);
    EXPECT_EQ(frame[253], 0x00);
    EXPECT_TRUE(FrameChecksumOk(frame, 255));
    frame[2] = 0x77;
    EXPECT_EQ(controls::BuildProgramSaveRequest(frame, 0x8000, longest + "x"), 0u);
    EXPECT_EQ(frame[2], 0x77);  // nothing written
}

TEST(ModuleProgramFrames, TheTextOfEachReplyShape) {
    const std::string of52 = "LD p1rq AND NOT p1b OUT p1o\r\nLD p2rq AND NOT p2b OUT";
    ASSERT_EQ(of52.size(), 52u);
    Bytes almost52 = PlainReply(of52);
    almost52[55] = 'x';  // not the plain reply of 52 characters: no NUL at 55
    SetFrameChecksum(almost52.data());
    Bytes unterminated = PlainReply("LD p1 OUT p2");
    unterminated[unterminated.size() - 2] = '!';  // the NUL's place holds text
    SetFrameChecksum(unterminated.data());
    Bytes control52 = PlainReply(std::string(52, 'A'));
    control52[20] = 0x01;  // a control character: not text
    SetFrameChecksum(control52.data());
    struct Case {
        const char* what;
        Bytes reply;
        std::string text;
    };
    const Case cases[] = {
        {"empty program", PlainReply(""), ""},
        {"short program", PlainReply("LD p1rq OUT p1o\r\n"), "LD p1rq OUT p1o\r\n"},
        {"a program of exactly 52 characters is taken whole", PlainReply(of52), of52},
        {"the menu layout gives 16 bytes from byte 8", MenuLayoutReply("0123456789ABCDEFGHIJ"),
         "0123456789ABCDEF"},
        {"the menu layout, up to the first NUL", MenuLayoutReply("LD p1"), "LD p1"},
        {"57 bytes without the NUL of a plain reply", almost52, of52.substr(5, 16)},
        {"57 bytes with a control character", control52,
         std::string(12, 'A') + "\x01"
                                "AAA"},
        {"no NUL: the body up to the checksum", unterminated, "LD p1 OUT p2!"},
        {"Latin-1 bytes pass",
         PlainReply("\xC4"
                    "ndern\xB0"),
         "\xC4"
         "ndern\xB0"},
        {"a 4-byte acknowledgement", Checksummed({0, 0, 0, 4}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(controls::ProgramTextOfReply(c.reply.data()), c.text);
    }
}

TEST(ModuleProgramText, TheEditShowsLinesAndGivesBackTheSameBytes) {
    const std::string program =
        "LD p1rq AND NOT p1b OUT p1o\r\nLD p1s OR p2s OR p3s p4s OUT rc1\r\n";
    const QString shown = controls::ProgramEditText(program);
    EXPECT_EQ(shown, "LD p1rq AND NOT p1b OUT p1o\nLD p1s OR p2s OR p3s p4s OUT rc1\n");
    EXPECT_EQ(controls::ProgramModuleText(shown), program);

    const std::string latin1 = "\xE9t\xE9\r\n\xFF";
    EXPECT_EQ(controls::ProgramModuleText(controls::ProgramEditText(latin1)), latin1);
    EXPECT_EQ(controls::ProgramEditText(latin1).at(0), QChar(0xE9));

    // A paragraph separator (as a document's raw text gives line breaks) is a line
    // break too; a character beyond Latin-1 cannot reach the module as it is.
    EXPECT_EQ(
        controls::ProgramModuleText(QString("a") + QChar::ParagraphSeparator + "b" + QChar(0x20AC)),
        "a\r\nb?");
    // Lone line ends become lines of the module's kind.
    EXPECT_EQ(controls::ProgramModuleText(controls::ProgramEditText("a\rb\nc")), "a\r\nb\r\nc");
}

class ModuleProgramLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        state_->bus = bus_;
        ASSERT_EQ(platform::RegisterClassObject(platform::CLSID_Engine,
                                                fake::MakeFakeEngine(state_).Get(),
                                                platform::CLSCTX_INPROC_SERVER, &cookie_),
                  platform::S_OK);
        link_ = ConnectEngine(nullptr, ini_.SystemIni());
        ASSERT_TRUE(link_);
    }
    void TearDown() override {
        link_.Reset();
        platform::RevokeClassObject(cookie_);
    }

    testing_support::TempRunDir run_;
    controls_test::CIniFolder ini_;
    std::shared_ptr<fake::FakeEngineState> state_ = std::make_shared<fake::FakeEngineState>();
    std::shared_ptr<controls_test::CScriptedBus> bus_ =
        std::make_shared<controls_test::CScriptedBus>();
    uint32_t cookie_ = 0;
    ComPtr<IEngineLink> link_;
};

TEST_F(ModuleProgramLinkTest, LoadAndSaveThroughTheCallersLink) {
    std::string kept = "LD p1rq OUT p1o\r\n";
    std::vector<Bytes> sent;
    bus_->answer = [&](const uint8_t* f) -> std::optional<Bytes> {
        sent.emplace_back(f, f + f[2]);
        if (BusFrame::Command(f) == controls::CMD_PROGRAM_SAVE) {
            kept = reinterpret_cast<const char*>(f + BusFrame::kPayload);
            return Checksummed({0, 0, 0, 4});
        }
        return PlainReply(kept);
    };
    EXPECT_EQ(controls::LoadProgram(link_.Get(), 0x8000), kept);
    EXPECT_TRUE(controls::SaveProgram(link_.Get(), 0x8000, "LD p2rq OUT p2o\r\n"));
    EXPECT_EQ(controls::LoadProgram(link_.Get(), 0x8000), "LD p2rq OUT p2o\r\n");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].size(), 17u + 9u);

    // A text that does not fit is never sent.
    EXPECT_FALSE(controls::SaveProgram(link_.Get(), 0x8000, std::string(247, 'x')));
    EXPECT_EQ(sent.size(), 3u);

    // No reply, or an engine gone away: nothing loaded, nothing saved.
    bus_->answer = [](const uint8_t*) -> std::optional<Bytes> { return std::nullopt; };
    EXPECT_FALSE(controls::LoadProgram(link_.Get(), 0x8000));
    EXPECT_FALSE(controls::SaveProgram(link_.Get(), 0x8000, "x"));
    state_->failing = true;
    EXPECT_FALSE(controls::LoadProgram(link_.Get(), 0x8000));
    EXPECT_FALSE(controls::SaveProgram(link_.Get(), 0x8000, "x"));
    EXPECT_FALSE(controls::LoadProgram(nullptr, 0x8000));
}

}  // namespace
