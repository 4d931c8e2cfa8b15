// The dispatcher of frames to the service address: which check each request
// kind reaches with which texts, and what the module gets back.

#include "services/database/service_bus_callback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engineclient/engine_service_link.h"
#include "hubro_test_support.h"
#include "platform/bytes/little_endian.h"
#include "services/database/hubro_settings.h"
#include "services/database/request_handlers.h"

namespace {

using hubro_test::Cat;
using hubro_test::Contains;
using hubro_test::Field;
using hubro_test::RecordingHandlers;
using hubro_test::ScopedTestLog;
using hubro_test::TransactionFrame;
using hubro_test::ValidationFrame;

// Returns the four bytes that platform::AppendLe32 appends for v, so tests can build frame fields
// such as the tank volume from a plain integer.
std::vector<uint8_t> Le32(uint32_t v) {
    std::vector<uint8_t> bytes;
    platform::AppendLe32(bytes, v);
    return bytes;
}

// bit_cast copies the float's IEEE 754 bit pattern and does no numeric conversion. For example,
// 50.0f is 0x42480000, which goes out as 00 00 48 42, the same bytes the job-and-float case writes
// by hand.
std::vector<uint8_t> FloatBytes(float v) {
    return Le32(std::bit_cast<uint32_t>(v));
}

// The reply as the engine would send it: byte 2 bytes of the buffer.
std::vector<uint8_t> Sent(const std::array<uint8_t, 256>& reply) {
    // Byte 2 of a reply is its total length, so kAck, with 4 there, yields four bytes. A buffer
    // the dispatcher never wrote stays zeroed and yields an empty vector.
    return std::vector<uint8_t>(reply.begin(), reply.begin() + reply[2]);
}

// Pairs every check recorded on the handlers so far with the bytes the module would receive.
struct Answer {
    std::vector<std::string> calls;
    std::vector<uint8_t> reply;
};

Answer Dispatch(RecordingHandlers& handlers, const std::vector<uint8_t>& frame) {
    std::array<uint8_t, 256> reply{};
    hubro::DispatchServiceFrame(handlers, frame.data(), reply.data());
    return {handlers.calls, Sent(reply)};
}

// The plain acknowledgement is length 4. Its last byte is the low byte of the sum of the bytes
// before it (0+0+4), the same rule the validation replies follow.
const std::vector<uint8_t> kAck{0x00, 0x00, 0x04, 0x04};

// The full expected reply for a check result, so whole replies can be compared at once.
std::vector<uint8_t> ReplyBytes(uint32_t result) {
    hubro::ValidationReply r = hubro::MakeValidationReply(result);
    return std::vector<uint8_t>(r.begin(), r.end());
}

// The checksum is the low byte of the sum of the first seven bytes. With 0x12345678 that sum is
// 8+0x78+0x56+0x34+0x12 = 0x11C, so the checksum is 0x1C.
TEST(HubroDispatcherTest, ValidationReplyCarriesTheResultLittleEndianWithItsChecksum) {
    EXPECT_EQ(hubro::MakeValidationReply(1), (hubro::ValidationReply{0, 0, 8, 1, 0, 0, 0, 9}));
    EXPECT_EQ(hubro::MakeValidationReply(0), (hubro::ValidationReply{0, 0, 8, 0, 0, 0, 0, 8}));
    hubro::ValidationReply r = hubro::MakeValidationReply(0x12345678);
    EXPECT_EQ(r, (hubro::ValidationReply{0, 0, 8, 0x78, 0x56, 0x34, 0x12, 0x1C}));
    EXPECT_TRUE(FrameChecksumOk(r.data(), r.size()));
}

// Each kind reaches its check with the texts taken from its own offsets.
struct KindCase {
    const char* name;
    std::vector<uint8_t> frame;
    std::vector<std::string> calls;
};

// The tank volume arrives as BCD in little-endian byte order with two decimals. 34 12 00 00 reads
// as 12.34, and 99 99 99 99 as 999999.99. The tank byte is unsigned, so 0xFF gives 255.
TEST(HubroDispatcherTest, EveryRequestKindReachesItsCheck) {
    const KindCase cases[] = {
        {"user, four characters and twelve blanks",
         ValidationFrame(0x0B, Field("4711")),
         {"IsUserValid(4711)"}},
        {"job", ValidationFrame(0x0A, Field("WO1")), {"IsJobValid(WO1)"}},
        {"job with tank",
         ValidationFrame(0x0D, Cat({{7}, Field("WO1/2"), {0xEE}})),
         {"IsJobValid2(7,WO1/2)"}},
        {"tank with BCD volume 12.34",
         ValidationFrame(
             0x0C, Cat({{7, 0xAA}, {0x34, 0x12, 0x00, 0x00}, std::vector<uint8_t>(10, 0xAA)})),
         {"IsTankValid(7,12.34)"}},
        {"tank byte 0xFF, BCD 99 99 99 99",
         ValidationFrame(0x0C,
                         Cat({{0xFF, 0}, {0x99, 0x99, 0x99, 0x99}, std::vector<uint8_t>(10, 0)})),
         {"IsTankValid(255,999999.99)"}},
        {"tank with job and float 50.0",
         ValidationFrame(0x0E, Cat({{3}, Field("WO9"), {0x00, 0x00, 0x48, 0x42}, {0}})),
         {"IsTankValid(3,50.00)", "IsTankValid2(3,50.00,WO9)"}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandlers handlers;
        // A nonzero tank answer is needed so the tank-with-job case goes on to ask IsTankValid2.
        handlers.tankResult = 1;
        EXPECT_EQ(Dispatch(handlers, c.frame).calls, c.calls);
    }
}

TEST(HubroDispatcherTest, UserValidationAnswersEmployeeNumberAndRights) {
    // Employee 70000 keeps its low 16 bits (4464 = 0x1170); rights A and C are bits 16 and 18.
    RecordingHandlers handlers;
    handlers.userResult = (70000u & 0xFFFF) | (0x05u << 16);
    Answer a = Dispatch(handlers, ValidationFrame(0x0B, Field("1234")));
    // Eight bytes: three header bytes, the 32-bit result in little-endian order at offsets 3 to 6,
    // and the checksum.
    ASSERT_EQ(a.reply.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(a.reply.begin() + 3, a.reply.begin() + 7),
              (std::vector<uint8_t>{0x70, 0x11, 0x05, 0x00}));
    EXPECT_TRUE(FrameChecksumOk(a.reply.data(), a.reply.size()));
}

// A nonzero tank answer such as 0x0102 is copied as is and is not reduced to 1.
TEST(HubroDispatcherTest, TankCheckResultIsPassedOnUnchanged) {
    RecordingHandlers handlers;
    handlers.tankResult = 0x0102;
    Answer a = Dispatch(
        handlers, ValidationFrame(0x0C, Cat({{1, 0}, Le32(0x100), std::vector<uint8_t>(10, 0)})));
    EXPECT_EQ(a.reply, ReplyBytes(0x0102));
}

TEST(HubroDispatcherTest, TankWithJobAsksTheWorkOrderOnlyWhenTheTankAccepts) {
    struct Case {
        uint32_t tank, tank2, result;
        size_t calls;
    };
    // Fields are tank, tank2, expected reply byte 3, and expected number of calls. A tank answer
    // of 0 stops after one call. Otherwise both checks run, and byte 3 is 1 only when both answers
    // are nonzero, so tank 1 with tank2 7 gives 1, not 7.
    for (const Case c : {Case{0, 1, 0, 1}, Case{1, 0, 0, 2}, Case{1, 7, 1, 2}, Case{5, 1, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << "tank " << c.tank << " tank2 " << c.tank2);
        RecordingHandlers handlers;
        handlers.tankResult = c.tank;
        handlers.tank2Result = c.tank2;
        Answer a = Dispatch(handlers,
                            ValidationFrame(0x0E, Cat({{2}, Field("J"), FloatBytes(1.5f), {0}})));
        EXPECT_EQ(a.calls.size(), c.calls);
        EXPECT_EQ(a.reply[3], c.result);
    }
}

TEST(HubroDispatcherTest, TransactionRecordIsHandedOverFromOffsetFourAndAcknowledged) {
    RecordingHandlers handlers;
    std::vector<uint8_t> frame = TransactionFrame();
    Answer a = Dispatch(handlers, frame);
    EXPECT_EQ(a.calls, std::vector<std::string>{"ProcessForwardTransaction"});
    EXPECT_EQ(a.reply, kAck);
    ASSERT_EQ(handlers.record.size(), 59u);
    // The handler gets the record from frame offset 4 onward, 59 bytes, with the four header bytes
    // removed.
    EXPECT_TRUE(std::equal(handlers.record.begin(), handlers.record.end(), frame.begin() + 4));
}

// A record the handler kept nowhere gets no answer, so that its module sends
// it again: the link hands the engine a reply length of 0, and the engine then
// sends nothing.
TEST(HubroDispatcherTest, ARecordKeptNowhereGetsNoReply) {
    // acknowledged is what the handler reports. sent is what must reach the module: the ack, or
    // nothing at all.
    const struct {
        const char* name;
        bool acknowledged;
        std::vector<uint8_t> sent;
    } cases[] = {
        {"stored or kept", true, kAck},
        {"kept nowhere", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandlers handlers;
        handlers.transactionAcknowledged = c.acknowledged;
        EngineServiceLink link;
        link.frameCallback = &hubro::ServiceBusCallback;
        // Stores the address of the IRequestHandlers subobject, the same form the direct
        // ServiceBusCallback calls below pass.
        link.context = &static_cast<hubro::IRequestHandlers&>(handlers);
        // The buffer still holds the last frame's answer.
        std::array<uint8_t, 256> reply{};
        std::copy(kAck.begin(), kAck.end(), reply.begin());
        // Starts at 0xFF so a length the link failed to write would not pass as 0 or 4.
        uint8_t length = 0xFF;
        std::vector<uint8_t> frame = TransactionFrame();
        link.HandleFrame(frame.data(), &length, reply.data());
        EXPECT_EQ(handlers.calls, std::vector<std::string>{"ProcessForwardTransaction"});
        EXPECT_EQ(length, c.sent.size());
        EXPECT_EQ(Sent(reply), c.sent);
    }
}

// Frames that match no kind: no check runs, the module gets the acknowledgement.
TEST(HubroDispatcherTest, UnrecognisedFramesAreAcknowledgedWithoutACheck) {
    // Each frame changes one thing from a frame that would be recognised: too short for command
    // 0x0D, a different byte 4, a different byte 1, one byte too long for a user check, a record
    // length of 0x3E, or the unlisted command 0x0F.
    std::vector<uint8_t> shortJob2 = ValidationFrame(0x0D, Field("WO1"));  // 24 bytes, command 0x0D
    ASSERT_EQ(shortJob2[2], 24);
    std::vector<uint8_t> otherSelector = ValidationFrame(0x0B, Field("1234"));
    otherSelector[4] = 0x91;
    std::vector<uint8_t> otherAddress = ValidationFrame(0x0B, Field("1234"));
    otherAddress[1] = 0x98;
    std::vector<uint8_t> longUser = ValidationFrame(0x0B, Cat({Field("1234"), {0}}));
    std::vector<uint8_t> shortRecord = TransactionFrame();
    shortRecord[2] = 0x3E;
    std::vector<uint8_t> unknownCommand = ValidationFrame(0x0F, Field("1234"));
    for (const auto& frame :
         {shortJob2, otherSelector, otherAddress, longUser, shortRecord, unknownCommand}) {
        RecordingHandlers handlers;
        Answer a = Dispatch(handlers, frame);
        EXPECT_TRUE(a.calls.empty()) << a.calls.front();
        EXPECT_EQ(a.reply, kAck);
        // The classifier on its own also says unknown, so the acknowledgement comes from that
        // classification and not from a failed check.
        EXPECT_EQ(hubro::RecogniseRequest(frame.data()), hubro::RequestKind::kUnknown);
    }
}

// Recognised kinds log with a "c-" prefix and unknown frames with a "*-" prefix. Lines appear in
// dispatch order, one per frame.
TEST(HubroDispatcherTest, EveryCallIsLoggedWithItsKindAndLocale) {
    ScopedTestLog log;
    RecordingHandlers handlers;
    Dispatch(handlers, ValidationFrame(0x0B, Field("1")));
    Dispatch(handlers, ValidationFrame(0x0A, Field("1")));
    Dispatch(handlers, ValidationFrame(0x0D, Cat({{1}, Field("1"), {0}})));
    Dispatch(handlers, ValidationFrame(0x0C, Cat({{1, 0}, Le32(0), std::vector<uint8_t>(10, 0)})));
    Dispatch(handlers, ValidationFrame(0x0E, Cat({{1}, Field("1"), Le32(0), {0}})));
    Dispatch(handlers, TransactionFrame());
    Dispatch(handlers, ValidationFrame(0x0F, Field("1")));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "c-HubroS: cb[UserValidation] locale[C]",
                               "c-HubroS: cb[JobValidation] locale[C]",
                               "c-HubroS: cb[JobValidation2] locale[C]",
                               "c-HubroS: cb[TankValidation] locale[C]",
                               "c-HubroS: cb[TankValidation2] locale[C]",
                               "c-HubroS: cb[Forward transaction] locale[C]",
                               "*-HubroS: cb[Unknown callback] locale[C]",
                           }));
}

struct FieldCase {
    const char* name;
    std::vector<uint8_t> field;
    std::string text;
};

// Each field is 16 bytes. A NUL ends the text first, then trailing blanks are dropped. A field of
// sixteen blanks still keeps one blank, while a leading NUL gives an empty text.
TEST(HubroDispatcherTest, TextFieldsLoseTrailingBlanksOnly) {
    auto withNuls = [](std::string_view text) { return Field(text, '\0'); };
    const FieldCase cases[] = {
        {"thirteen blanks", Field("WO1"), "WO1"},
        {"two blanks before NULs stay", withNuls("WO1  "), "WO1  "},
        {"sixteen blanks give one blank", Field(""), " "},
        {"all sixteen used", Field("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNOP"},
        {"inner blanks stay", Field("A B"), "A B"},
        {"leading NUL", withNuls(""), ""},
        {"NUL in the middle ends the text", Cat({{'A', 0, 'B'}, std::vector<uint8_t>(13, ' ')}),
         "A"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hubro::TakeFieldText(c.field.data()), c.text);
    }
}

// With no handlers, even a user check is only acknowledged and gets no validation reply.
TEST(HubroDispatcherTest, CallbackWithoutHandlersOnlyAcknowledges) {
    std::array<uint8_t, 256> reply{};
    std::vector<uint8_t> frame = ValidationFrame(0x0B, Field("1234"));
    hubro::ServiceBusCallback(nullptr, frame.data(), reply.data());
    EXPECT_EQ(Sent(reply), kAck);
}

// A check that throws must neither cross into the engine nor leave the module waiting.
class ThrowingHandlers : public RecordingHandlers {
public:
    // One override throws a std::exception and the other throws an int, so the test reaches both
    // the standard-exception path and the catch-all path.
    uint32_t IsJobValid(const std::string&) override { throw std::runtime_error("boom"); }
    bool ProcessForwardTransaction(std::span<const uint8_t>) override { throw 42; }
};

// A throwing check is answered as a refusal (result 0). A throwing transaction still gets the
// plain ack, and the failure is logged as a '*' line.
TEST(HubroDispatcherTest, AFailingCheckRefusesAndAFailingTransactionIsStillAcknowledged) {
    ScopedTestLog log;
    ThrowingHandlers handlers;
    std::array<uint8_t, 256> reply{};
    std::vector<uint8_t> job = ValidationFrame(0x0A, Field("WO1"));
    hubro::ServiceBusCallback(&static_cast<hubro::IRequestHandlers&>(handlers), job.data(),
                              reply.data());
    EXPECT_EQ(Sent(reply), ReplyBytes(0));
    // Cleared so the second reply cannot be left over from the first.
    reply.fill(0);
    std::vector<uint8_t> record = TransactionFrame();
    hubro::ServiceBusCallback(&static_cast<hubro::IRequestHandlers&>(handlers), record.data(),
                              reply.data());
    EXPECT_EQ(Sent(reply), kAck);
    EXPECT_TRUE(Contains(log.Lines(), "*-HubroS: cb -> e[unexpected failure]"));
}

// The handlers of the plug-in until validation and storage are in place.
class HubroRefusingHandlersTest : public ::testing::Test {
protected:
    // Runs one frame through the callback with the refusing handlers and returns the bytes sent.
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& frame) {
        std::array<uint8_t, 256> reply{};
        hubro::ServiceBusCallback(handlers_.get(), frame.data(), reply.data());
        return Sent(reply);
    }

    ScopedTestLog log_;
    // Declared before handlers_ so it is constructed first. The service context built for
    // handlers_ is given settings_.
    hubro::CHubroSettings settings_;
    std::unique_ptr<hubro::IRequestHandlers> handlers_ =
        hubro::MakeRefusingHandlers(hubro::CServiceContext{settings_, "DSN=VantorDB", ""});
};

// All five check kinds are answered with result 0. The user's pin is logged only as asterisks,
// while the tank number and volume are logged in the clear.
TEST_F(HubroRefusingHandlersTest, EveryCheckRefusesAndAPinIsNeverLoggedInClear) {
    EXPECT_EQ(Answer(ValidationFrame(0x0B, Field("98765"))), ReplyBytes(0));
    EXPECT_EQ(Answer(ValidationFrame(0x0A, Field("WO1"))), ReplyBytes(0));
    EXPECT_EQ(Answer(ValidationFrame(0x0D, Cat({{7}, Field("WO1"), {0}}))), ReplyBytes(0));
    EXPECT_EQ(
        Answer(ValidationFrame(0x0C, Cat({{7, 0}, Le32(0x100), std::vector<uint8_t>(10, 0)}))),
        ReplyBytes(0));
    EXPECT_EQ(Answer(ValidationFrame(0x0E, Cat({{7}, Field("WO1"), FloatBytes(1.0f), {0}}))),
              ReplyBytes(0));
    std::vector<std::string> lines = log_.Lines();
    EXPECT_FALSE(Contains(lines, "98765"));
    EXPECT_TRUE(Contains(lines, "*-HubroS-IUV: IsUserValid Pin[*****]"));
    EXPECT_TRUE(Contains(lines, "*-HubroS-ITV: IsTankValid Tank[7] Volume[1.00]"));
}

// The refusing handlers still acknowledge the record, so the module does not send it again.
TEST_F(HubroRefusingHandlersTest, ATransactionIsAcknowledgedWithoutBeingStored) {
    EXPECT_EQ(Answer(TransactionFrame()), kAck);
    EXPECT_TRUE(Contains(log_.Lines(), "*-HubroS-FWT: ProcessForwardTransaction"));
}

}  // namespace
