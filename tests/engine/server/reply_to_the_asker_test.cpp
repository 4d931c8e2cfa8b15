// The reply to a module's question goes on the line only while the line is
// still the asker's, and is kept for the asker's resend when it did not go or
// its echo did not come back whole. The serial port on a scripted line and the COM server
// with one sink mapped on 0x2999 with keep-allocation: what the line carries
// while the sink works is put there from inside the sink's call, and the call
// returns only once the port has heard it, so the order is the script's.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "engine/server/com_server.h"
#include "engine/server/kept_replies.h"
#include "engine/server/module_table.h"
#include "engineclient/bus_frame.h"
#include "platform/com/class_registry.h"
#include "tests/engine/link/link_test_support.h"
#include "tests/engine/link/patient_limits.h"
#include "tests/engine/server/scripted_line_server.h"
#include "tests/engine/server/fake_port.h"

namespace {

using namespace engine;
using linktest::Eventually;
using linktest::Marked;
using linktest::Reply;
using linktest::Request12;
using linktest::WithChecksum;
using platform::ComPtr;
using engine_test::AnswerTo;
using engine_test::AnsweringSink;

// Two modules' records (the same selector, their own values), and the
// asker's second dispense with other bytes.
const std::vector<uint8_t> kAsker = Request12(ADDRESS_DATABASE, 0x0801, 0x0A, 1001);
const std::vector<uint8_t> kOther = Request12(ADDRESS_DATABASE, 0x0801, 0x0A, 1002);
const std::vector<uint8_t> kAskerNext = Request12(ADDRESS_DATABASE, 0x0801, 0x0A, 1003);
const std::vector<uint8_t> kStatus = WithChecksum({0xDF, 0x01, 0x08, 0x31, 0x10, 0x00, 0x80, 0x00});
const std::vector<uint8_t> kUnmapped = Request12(0x4000, 0x0802, 0x15, 7);

class ReplyToTheAskerTest : public ::testing::Test {
protected:
    void SetUp() override { FrameReceivedEvent().Reset(); }
    void TearDown() override {
        if (mapped) link->MapAddress(0, 0, nullptr);
        server.Stop();
        if (port) port->Close();
        FrameReceivedEvent().Reset();
    }
    // The port on the scripted line (through a hook before the PC's first
    // reply, when given), the server on it, the sink mapped.
    void Start(std::function<void()> beforeReply = {}, ComBusPortLimits limits = {}) {
        // The line's echo of the PC's frames only: the fill's bytes go
        // unanswered, so it falls silent, as it does on a loaded machine, and
        // what a test puts on the line meanwhile is not mixed with it.
        bus.SetEcho(false);
        bus.SetResponder([](const std::vector<uint8_t>& frame) { return Marked(frame); });
        auto opener = bus.Opener();
        if (writeHook) {
            opener = [&](std::string* error) -> std::unique_ptr<platform::SerialLine> {
                return std::make_unique<linktest::HookedLine>(bus.Opener()(error), writeHook);
            };
        } else if (beforeReply) {
            // Once, as the PC's first reply is about to go out.
            opener = [&, beforeReply](std::string* error) -> std::unique_ptr<platform::SerialLine> {
                auto once = std::make_shared<std::function<void()>>(beforeReply);
                return std::make_unique<linktest::HookedLine>(
                    bus.Opener()(error), [once](const uint8_t* data, size_t count) {
                        if (count > 3 && BusFrame::Address(data) == ADDRESS_REPLY && *once) std::exchange(*once, {})();
                    });
            };
        }
        port = std::make_unique<CComBusPort>("COM1", ini.Path(), opener, limits);
        ASSERT_TRUE(engine_test::StartWithTheSink(*port, server, link, sink.Get(), moduleWaitMs));
        mapped = true;
    }
    BusStatistics Stats() {
        BusStatistics s{};
        port->GetStatistics(&s);
        return s;
    }
    // While the sink works on the first frame the line carries `raw`; the
    // sink returns once the port has heard it (the counter went up).
    void DuringTheSink(std::vector<uint8_t> raw, uint32_t BusStatistics::*heard = &BusStatistics::goodFrames) {
        sink->during = [this, raw = std::move(raw), heard] {
            const uint32_t before = Stats().*heard;
            bus.Inject(raw);
            EXPECT_TRUE(Eventually([&] { return Stats().*heard > before; }, 5000)) << "the port never heard it";
        };
    }
    // Times the PC wrote these bytes.
    int Sent(const std::vector<uint8_t>& bytes) {
        const std::vector<uint8_t> pc = bus.PcBytes();
        int n = 0;
        for (auto at = pc.begin(); (at = std::search(at, pc.end(), bytes.begin(), bytes.end())) != pc.end(); ++at)
            ++n;
        return n;
    }
    // The module's frame comes once the line is free again (the distribution
    // before it has ended: a module sends only after the reply it waited
    // for); true once the sink has had `callsAfter` frames.
    bool Ask(const std::vector<uint8_t>& frame, size_t callsAfter) {
        Send(frame);
        return sink->WaitFrames(callsAfter);
    }
    void Send(const std::vector<uint8_t>& frame) {
        EXPECT_TRUE(Eventually([] { return !FrameReceivedEvent().IsSet(); }, 5000));
        bus.Inject(Marked(frame));
    }

    linktest::CapturedLog log;
    linktest::TempIni ini;
    linktest::ScriptedBus bus;
    // Shown each write of the port before it goes out, when set before Start.
    linktest::HookedLine::Hook writeHook;
    std::unique_ptr<CComBusPort> port;
    CModuleTable table;
    CComServer server{table};
    ComPtr<platform::IEngineLink> link;
    ComPtr<AnsweringSink> sink = platform::MakeCom<AnsweringSink>();
    // The modules' wait the server is started with.
    int64_t moduleWaitMs = engineclient::kDefaultModuleWaitMs;
    bool mapped = false;
};

// What the line carries between the asker's frame and the sink's return.
struct Intrusion {
    const char* name;
    std::vector<uint8_t> raw;
    uint32_t BusStatistics::*heard;  // the counter that tells the port heard it
    const char* line;                // the 'P' line of the withheld reply
};

void PrintTo(const Intrusion& c, std::ostream* out) { *out << c.name; }

std::vector<uint8_t> BadChecksum(std::vector<uint8_t> frame) {
    frame.back() ^= 0x5A;
    return frame;
}

class IntrusionTest : public ReplyToTheAskerTest, public ::testing::WithParamInterface<Intrusion> {};

// The reply is withheld and kept; the asker's resend (the same bytes) is
// answered with it at once, its sink not asked again; the other module's
// resend, and the asker's next dispense with other bytes, are distributed
// as any frame and answered by their own answers.
TEST_P(IntrusionTest, TheReplyIsWithheldAndAnswersTheAskersResend) {
    const Intrusion& c = GetParam();
    DuringTheSink(c.raw, c.heard);
    Start();
    ASSERT_TRUE(Ask(kAsker, 1));
    ASSERT_TRUE(linktest::Eventually([&] { return log.Count(c.line) == 1; }, 5000)) << log.Text();
    EXPECT_EQ(Sent(AnswerTo(kAsker)), 0) << "the reply went to whoever held the line";

    // The other module's resend: asked and answered as any frame.
    ASSERT_TRUE(Ask(kOther, 2));
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kOther)) == 1; }, 5000));
    // The asker's resend: answered with the kept reply, the sink not asked.
    Send(kAsker);
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == 1; }, 5000)) << log.Text();
    EXPECT_EQ(log.Count("Net: frame to [2999] answered with the reply kept for it"), 1);
    EXPECT_EQ(sink->Frames().size(), 2u);

    // The asker's next dispense, with other bytes: asked and answered.
    ASSERT_TRUE(Ask(kAskerNext, 3));
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAskerNext)) == 1; }, 5000));
    EXPECT_EQ(sink->Frames(), (std::vector<std::vector<uint8_t>>{kAsker, kOther, kAskerNext}));
    // The kept reply was used once: a third copy of the asker's frame is a
    // frame like any other.
    ASSERT_TRUE(Ask(kAsker, 4));
    EXPECT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == 2; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(
    Line, IntrusionTest,
    ::testing::Values(
        Intrusion{"AnotherModulesQuestion", Marked(kOther), &BusStatistics::goodFrames,
                  "Net: reply to the frame to [2999] withheld: another module may wait for it (a frame to [2999], byte[7] E9/EA)"},
        Intrusion{"AFrameCutByItsChecksum", Marked(BadChecksum(kOther)), &BusStatistics::checksumErrors,
                  "Net: reply to the frame to [2999] withheld: another module may wait for it (a cut frame to [2999], byte[7] E9/EA)"},
        Intrusion{"AFrameCutByAFramingError", {0x29, 0x99, 0x0C, 0xFF, 0x00, 0xF0}, &BusStatistics::framingErrors,
                  "Net: reply to the frame to [2999] withheld: another module may wait for it (a cut frame to [2999], byte[3] F0/--)"},
        Intrusion{"AFrameCutBySilence", {0x29, 0x99, 0x0C, 0xF0}, &BusStatistics::timeouts,
                  "Net: reply to the frame to [2999] withheld: another module may wait for it (a cut frame to [2999], byte[4] 01/--)"}),
    [](const ::testing::TestParamInfo<Intrusion>& info) { return std::string(info.param.name); });

// A frame still coming when the reply is due: its module dropped CTS and sent
// its first bytes while the sink worked; CTS reads high again before the
// receive thread has the rest (here: the rest comes only once the PC has
// decided), so a look that waits for CTS and counts complete frames alone
// would send the reply into it. The port waits for the rest as long as it
// takes, so that the frame completes whenever the test sends it.
struct Coming {
    const char* name;
    std::vector<uint8_t> frame;
    bool askerSendsAgain;  // the frame was another module's: the asker asks again
};

void PrintTo(const Coming& c, std::ostream* out) { *out << c.name; }

class ComingFrameTest : public ReplyToTheAskerTest, public ::testing::WithParamInterface<Coming> {};

// The reply is withheld and kept; the asker gets it from the engine, once,
// its sink asked once: at once when the frame was its own resend, else when
// it asks again.
TEST_P(ComingFrameTest, TheReplyIsWithheldAndTheAskerAnsweredFromTheKeptReply) {
    const Coming& c = GetParam();
    const std::vector<uint8_t> raw = Marked(c.frame);
    const std::vector<uint8_t> head(raw.begin(), raw.begin() + 6), rest(raw.begin() + 6, raw.end());
    sink->during = [&] {
        bus.SetCts(false);
        bus.Inject(head);
        EXPECT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_MODULE_FRAME; }, 5000));
    };
    Start({}, linktest::PatientLimits());
    Send(kAsker);
    ASSERT_TRUE(sink->WaitFrames(1));
    bus.SetCts(true);
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) > 0 || log.Count("withheld") > 0; }, 5000));
    bus.Inject(rest);
    EXPECT_EQ(log.Count("Net: reply to the frame to [2999] withheld: another module may wait for it (a frame "
                        "coming to [2999], byte[2] 0C/--)"),
              1)
        << log.Text();
    if (c.askerSendsAgain) {
        EXPECT_EQ(Sent(AnswerTo(kAsker)), 0) << "the reply went to the module that sent last";
        // The other module's frame has ended (taken, or not when it ended during the
        // distribution) before the asker sends again.
        ASSERT_TRUE(Eventually(
            [&] { return Sent(AnswerTo(c.frame)) == 1 || log.Count("not distributed") == 1; }, 5000));
        Send(kAsker);
    }
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == 1; }, 5000)) << log.Text();
    EXPECT_EQ(log.Count("Net: frame to [2999] answered with the reply kept for it"), 1);
    const auto frames = sink->Frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), kAsker), 1);
}

INSTANTIATE_TEST_SUITE_P(Line, ComingFrameTest,
                         ::testing::Values(Coming{"AnotherModulesQuestion", kOther, true},
                                           Coming{"TheAskersOwnResend", kAsker, false}),
                         [](const ::testing::TestParamInfo<Coming>& info) { return std::string(info.param.name); });

// A module's question whose bytes reach the port only after CTS rose again
// (a loaded machine's serial driver hands them on in batches, well after the
// CTS change): the look waits for them, as long as it takes here, and then
// sees the frame; the reply is withheld and the asker's resend answered from
// the kept reply.
TEST_F(ReplyToTheAskerTest, AFrameWhoseBytesComeOnlyAfterCtsRoseIsWaitedFor) {
    sink->during = [&] {
        const uint32_t falls = port->CtsFallsSeen();
        bus.SetCts(false);
        EXPECT_TRUE(Eventually([&] { return port->CtsFallsSeen() > falls; }, 5000));
    };
    ComBusPortLimits limits = linktest::PatientLimits();
    limits.lateBytesMs = 60000;
    Start({}, limits);
    Send(kAsker);
    ASSERT_TRUE(sink->WaitFrames(1));
    bus.SetCts(true);
    EXPECT_FALSE(Eventually([&] { return Sent(AnswerTo(kAsker)) > 0 || log.Count("withheld") > 0; }, 200))
        << "the reply went before the module's bytes came";
    bus.Inject(Marked(kOther));
    ASSERT_TRUE(Eventually([&] { return log.Count("withheld") == 1; }, 5000)) << log.Text();
    EXPECT_EQ(log.Count("Net: reply to the frame to [2999] withheld: another module may wait for it"), 1)
        << log.Text();
    EXPECT_EQ(log.Count("Net: reply to [2999] waited ["), 1) << log.Text();
    EXPECT_EQ(log.Count("ms after a CTS fall: frame came [yes]"), 1) << log.Text();
    EXPECT_EQ(Sent(AnswerTo(kAsker)), 0) << "the reply went to the module that sent last";
    ASSERT_TRUE(
        Eventually([&] { return Sent(AnswerTo(kOther)) == 1 || log.Count("not distributed") == 1; }, 5000));
    Send(kAsker);
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == 1; }, 5000)) << log.Text();
    EXPECT_EQ(log.Count("Net: frame to [2999] answered with the reply kept for it"), 1);
    const auto frames = sink->Frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), kAsker), 1);
}

// CTS falls and rises while the reply waits, and no byte follows (a module
// that dropped CTS and sent nothing, or bytes lost on the way): the wait for
// them ends at its bound, and the reply goes to the asker.
TEST_F(ReplyToTheAskerTest, ACtsFallWithoutBytesHoldsTheReplyOnlyToItsBound) {
    sink->during = [&] {
        const uint32_t falls = port->CtsFallsSeen();
        bus.SetCts(false);
        EXPECT_TRUE(Eventually([&] { return port->CtsFallsSeen() > falls; }, 5000));
    };
    ComBusPortLimits limits = linktest::PatientLimits();
    limits.lateBytesMs = 100;
    Start({}, limits);
    Send(kAsker);
    ASSERT_TRUE(sink->WaitFrames(1));
    bus.SetCts(true);
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == 1; }, 5000)) << log.Text();
    EXPECT_EQ(log.Count("withheld"), 0) << log.Text();
    EXPECT_EQ(log.Count("Net: reply to [2999] waited ["), 1) << log.Text();
    EXPECT_EQ(log.Count("ms after a CTS fall: frame came [no]"), 1) << log.Text();
}

// A module whose question came during another distribution (not
// distributed, see the received-frame queue) waits for a reply until it asks
// again. Every frame after it is a later one, whose own module takes the
// reply to it: the asker's resend is answered from the kept reply on its
// first try, and a third module's question is answered as any.
TEST_F(ReplyToTheAskerTest, AModuleLeftWaitingKeepsNoOtherAnswerBack) {
    const std::vector<uint8_t> third = Request12(ADDRESS_DATABASE, 0x0801, 0x0A, 1004);
    DuringTheSink(Marked(kOther));
    Start();
    ASSERT_TRUE(Ask(kAsker, 1));
    ASSERT_TRUE(linktest::Eventually([&] { return log.Count("withheld") == 1; }, 5000)) << log.Text();
    // The asker asks again before the waiting module does.
    Send(kAsker);
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == 1; }, 5000)) << log.Text();
    EXPECT_EQ(log.Count("Net: frame to [2999] answered with the reply kept for it"), 1);
    ASSERT_TRUE(Ask(third, 2));
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(third)) == 1; }, 5000)) << log.Text();
    // The waiting module asks again: answered.
    ASSERT_TRUE(Ask(kOther, 3));
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kOther)) == 1; }, 5000));
    EXPECT_EQ(sink->Frames(), (std::vector<std::vector<uint8_t>>{kAsker, third, kOther}));
    EXPECT_EQ(log.Count("withheld"), 1);
}

// The asker's own resend while its frame is distributed: the reply answers it
// and nobody is left waiting, so the next module's question is answered at once.
TEST_F(ReplyToTheAskerTest, TheAskersOwnResendLeavesNoModuleWaiting) {
    DuringTheSink(Marked(kAsker));
    Start();
    ASSERT_TRUE(Ask(kAsker, 1));
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == 1; }, 5000)) << log.Text();
    ASSERT_TRUE(Ask(kOther, 2));
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kOther)) == 1; }, 5000)) << log.Text();
    EXPECT_EQ(log.Count("withheld"), 0);
}

struct Harmless {
    const char* name;
    std::vector<uint8_t> frame;
};

void PrintTo(const Harmless& c, std::ostream* out) { *out << c.name; }

class HarmlessFrameTest : public ReplyToTheAskerTest, public ::testing::WithParamInterface<Harmless> {};

// Frames whose senders wait for no reply of the PC's, and the asker's own
// resend (which the reply answers): the reply goes out as it always did.
TEST_P(HarmlessFrameTest, TheReplyGoesOutAtOnce) {
    const Harmless& c = GetParam();
    DuringTheSink(Marked(c.frame));
    Start();
    ASSERT_TRUE(Ask(kAsker, 1));
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == 1; }, 5000)) << log.Text();
    EXPECT_EQ(log.Count("withheld"), 0);
}

INSTANTIATE_TEST_SUITE_P(Line, HarmlessFrameTest,
                         ::testing::Values(Harmless{"AStatusFrame", kStatus},
                                           Harmless{"AFrameToAnAddressNobodyMaps", kUnmapped},
                                           Harmless{"TheAskersOwnResend", kAsker}),
                         [](const ::testing::TestParamInfo<Harmless>& info) { return std::string(info.param.name); });

// What the rule cannot tell: a frame that starts after the last look meets
// the reply on the line. On a real line the module that sent last takes the
// reply (here: the other module's question completes just before the reply's
// bytes); it is not distributed, the asker gets nothing and asks again, and
// its sink is asked a second time for the same frame: the database service's
// repeat rule decides whether that is stored again.
TEST_F(ReplyToTheAskerTest, AFrameStartedAfterTheLastLookStillMeetsTheReply) {
    Start([&] { bus.Inject(Marked(kOther)); });
    ASSERT_TRUE(Ask(kAsker, 1));
    ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == 1; }, 5000));
    ASSERT_TRUE(linktest::Eventually(
        [&] { return log.Count("Net: frame to [2999] not distributed: another frame is being distributed") == 1; },
        5000));
    EXPECT_EQ(log.Count("withheld"), 0);
    // Both modules ask again: the asker's frame reaches its sink a second time.
    ASSERT_TRUE(Ask(kAsker, 2));
    ASSERT_TRUE(Ask(kOther, 3));
    EXPECT_EQ(sink->Frames(), (std::vector<std::vector<uint8_t>>{kAsker, kAsker, kOther}));
}

// What the PC hears of its own reply on the line: its echo, spoiled `spoiled`
// times (the first replies) and whole after.
struct Echo {
    const char* name;
    std::vector<uint8_t> (*spoil)(const std::vector<uint8_t>& reply);  // the raw bytes heard instead
    int spoiled;
    const char* reason;  // of the link's line for each spoiled echo
};

void PrintTo(const Echo& c, std::ostream* out) { *out << c.name; }

// The reply's first bytes, then silence (the line paused inside it).
std::vector<uint8_t> CutAfterItsLength(const std::vector<uint8_t>& reply) {
    return Marked({reply.begin(), reply.begin() + 3});
}
std::vector<uint8_t> WithAWrongChecksum(const std::vector<uint8_t>& reply) { return Marked(BadChecksum(reply)); }
// Its last byte framed wrong (a framing error earlier leaves the rest of the
// echo on the line, which starts a frame of its own).
std::vector<uint8_t> WithAFramingError(const std::vector<uint8_t>& reply) {
    std::vector<uint8_t> raw = Marked({reply.begin(), reply.end() - 1});
    raw.insert(raw.end(), {0xFF, 0x00, reply.back()});
    return raw;
}
std::vector<uint8_t> NotHeard(const std::vector<uint8_t>&) { return {}; }

class SpoiledEchoTest : public ReplyToTheAskerTest, public ::testing::WithParamInterface<Echo> {};

// A reply whose echo did not come back whole may not have reached the asker,
// which then sends the same frame again after its wait, and its sink would
// take the resend for a new frame (a record stored twice). So the reply is
// kept: the resend is answered with it, the sink not asked again, and kept
// once more when that answer's echo is spoiled too. A reply heard whole is
// not kept: the next frame with its bytes is the sink's.
TEST_P(SpoiledEchoTest, TheAskersResendIsAnsweredFromTheKeptReply) {
    const Echo& c = GetParam();
    Start();
    std::atomic<int> replies{0};
    bus.SetResponder([&](const std::vector<uint8_t>& frame) {
        if (BusFrame::Address(frame.data()) == ADDRESS_REPLY && replies++ < c.spoiled) return c.spoil(frame);
        return Marked(frame);
    });
    ASSERT_TRUE(Ask(kAsker, 1));
    for (int resend = 1; resend <= c.spoiled; ++resend) {
        Send(kAsker);
        ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == resend + 1; }, 5000)) << log.Text();
    }
    EXPECT_EQ(sink->Frames().size(), 1u) << "a resend reached the sink";
    EXPECT_EQ(log.Count("Net: frame to [2999] answered with the reply kept for it"), c.spoiled) << log.Text();
    if (c.reason) {
        EXPECT_EQ(log.Count(std::string("to[0000] reason[") + c.reason + "]"), c.spoiled) << log.Text();
        EXPECT_EQ(log.Count(std::string("Net: reply to the frame to [2999] kept for its resend: reason[") + c.reason +
                            "]"),
                  c.spoiled)
            << log.Text();
    }
    // The last answer went whole: the next frame with these bytes is a new one.
    ASSERT_TRUE(Ask(kAsker, 2));
    EXPECT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == c.spoiled + 2; }, 5000)) << log.Text();
    EXPECT_EQ(log.Count("withheld"), 0) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Line, SpoiledEchoTest,
    ::testing::Values(Echo{"Whole", nullptr, 0, nullptr},
                      Echo{"CutOnTheLine", CutAfterItsLength, 1, "DELTATIMEOUT"},
                      Echo{"AWrongChecksum", WithAWrongChecksum, 1, "CS"},
                      Echo{"AFramingError", WithAFramingError, 1, "FR"},
                      Echo{"NotHeard", NotHeard, 1, "TIMEOUT"},
                      Echo{"CutAgainOnTheResend", CutAfterItsLength, 2, "DELTATIMEOUT"}),
    [](const ::testing::TestParamInfo<Echo>& info) { return std::string(info.param.name); });

// The line after a kept reply: how long the asker's next copy is awaited.
// The modules wait 500 ms here; the asker's first frame is asked at t0.
struct HeldLine {
    const char* name;
    bool spoiledEcho;  // the reply went with its echo spoiled; else it was withheld
    int otherFromMs;   // another module's frame is distributed from then on
    int otherUntilMs;  // and its sink works until then
    int copyDuringMs;  // the asker's copy then, left undistributed by that (-1: none)
    int copyAtMs;      // the asker's next copy then (-1: as that distribution ends)
    bool answeredFromTheKeptReply;
};

void PrintTo(const HeldLine& c, std::ostream* out) { *out << c.name; }

class HeldLineTest : public ReplyToTheAskerTest, public ::testing::WithParamInterface<HeldLine> {};

TEST_P(HeldLineTest, TheAskersNextCopyIsAwaitedAsLongAsTheLineKeptItFromSending) {
    const HeldLine& c = GetParam();
    using Clock = std::chrono::steady_clock;
    auto t0 = std::make_shared<std::atomic<Clock::time_point>>(Clock::time_point{});
    auto at = [t0](int ms) { return t0->load() + std::chrono::milliseconds(ms); };
    moduleWaitMs = 500;
    if (!c.spoiledEcho) DuringTheSink(Marked(kOther));
    sink->hold = [this, &c, t0, at](const std::vector<uint8_t>& frame) {
        if (frame == kAsker && t0->load() == Clock::time_point{}) *t0 = Clock::now();
        if (frame != kOther) return;
        std::this_thread::sleep_until(at(c.otherUntilMs));
        // The asker's copy has come and was left undistributed.
        if (c.copyDuringMs < 0) return;
        EXPECT_TRUE(Eventually([&] { return log.Count("Net: frame to [2999] not distributed") >= 1; }, 5000));
    };
    Start();
    auto replies = std::make_shared<std::atomic<int>>(0);
    bus.SetResponder([c, replies](const std::vector<uint8_t>& frame) {
        if (c.spoiledEcho && BusFrame::Address(frame.data()) == ADDRESS_REPLY && (*replies)++ == 0)
            return WithAWrongChecksum(frame);
        return Marked(frame);
    });
    ASSERT_TRUE(Ask(kAsker, 1));
    const char* kept = c.spoiledEcho ? "kept for its resend: reason[CS]" : "withheld";
    ASSERT_TRUE(Eventually([&] { return log.Count(kept) == 1; }, 5000)) << log.Text();
    const int sentBefore = Sent(AnswerTo(kAsker));

    std::this_thread::sleep_until(at(c.otherFromMs));
    Send(kOther);
    if (c.copyDuringMs >= 0) {
        std::this_thread::sleep_until(at(c.copyDuringMs));
        ASSERT_EQ(sink->Frames().size(), 1u) << "the other frame's distribution ended before the copy";
        bus.Inject(Marked(kAsker));
    }
    // (The asker's copy came during the other's answer, which is then withheld.)
    ASSERT_TRUE(sink->WaitFrames(2)) << log.Text();
    if (c.copyAtMs >= 0) std::this_thread::sleep_until(at(c.copyAtMs));
    Send(kAsker);
    if (c.answeredFromTheKeptReply) {
        ASSERT_TRUE(Eventually([&] { return Sent(AnswerTo(kAsker)) == sentBefore + 1; }, 5000)) << log.Text();
        EXPECT_EQ(log.Count("Net: frame to [2999] answered with the reply kept for it"), 1) << log.Text();
    } else {
        ASSERT_TRUE(sink->WaitFrames(3)) << log.Text();
        EXPECT_EQ(log.Count("answered with the reply kept for it"), 0) << log.Text();
    }
    const auto frames = sink->Frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), kAsker), c.answeredFromTheKeptReply ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Line, HeldLineTest,
    ::testing::Values(
        // Another module's sink holds the line past t0 + 500 ms + 1 s: the
        // asker could send nothing until it ended.
        HeldLine{"AWithheldReplyOutlivesAHoldBegunInTime", false, 0, 2000, -1, -1, true},
        // The asker's copy during another distribution was heard: its next
        // one comes a wait later.
        HeldLine{"ACopyLeftUndistributedRenewsTheReplyKeptForASpoiledEcho", true, 0, 1200, 1000, 2000, true},
        // The line was free more than 1 s past the due moment: the module
        // could have sent, so the frame after a later hold is a new one.
        HeldLine{"AHoldBegunAfterTheLineWasFreeDoesNotCount", false, 2000, 3000, -1, -1, false},
        // The asker may have the reply whose echo was spoiled: holds do not
        // lengthen it.
        HeldLine{"HoldsDoNotLengthenTheReplyKeptForASpoiledEcho", true, 0, 2000, -1, -1, false}),
    [](const ::testing::TestParamInfo<HeldLine>& info) { return std::string(info.param.name); });

// The kept replies themselves: one per distinct frame, eight in all, each
// until its copy can no longer come.
TEST(KeptRepliesTest, OnePerFrameEightInAllEachUntilItsCopyCanNoLongerCome) {
    CKeptReplies kept;
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t i = 0; i < 9; ++i) frames.push_back(Request12(ADDRESS_DATABASE, 0x0801, 0x0A, 2000 + i));
    uint8_t reply[256] = {};

    // A second reply for the same frame replaces the first.
    EXPECT_FALSE(kept.Keep(frames[0].data(), AnswerTo(frames[1]).data(), 0, 100, 3000, true));
    EXPECT_FALSE(kept.Keep(frames[0].data(), AnswerTo(frames[0]).data(), 0, 100, 3000, true));
    EXPECT_EQ(kept.Count(0), 1u);
    // Its copy was due at 3000: one that comes at 4001 is not its.
    EXPECT_EQ(kept.Count(4000), 1u);
    kept.DistributionBegins(4001);
    EXPECT_FALSE(kept.Take(frames[0].data(), 4001, reply));
    kept.DistributionEnds(4001);
    EXPECT_EQ(kept.Count(4001), 0u);

    for (size_t i = 0; i < 8; ++i)
        EXPECT_FALSE(kept.Keep(frames[i].data(), AnswerTo(frames[i]).data(), 5000, 5000, 0, false));
    // The ninth drops the oldest.
    EXPECT_EQ(kept.Keep(frames[8].data(), AnswerTo(frames[8]).data(), 5000, 5000, 0, false),
              std::optional<uint16_t>(0x2999));
    kept.DistributionBegins(5999);
    EXPECT_FALSE(kept.Take(frames[0].data(), 5999, reply));
    ASSERT_TRUE(kept.Take(frames[1].data(), 5999, reply));
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + reply[2]), AnswerTo(frames[1]));
    kept.DistributionEnds(5999);
    // Taken once and not kept again: gone.
    EXPECT_FALSE(kept.Take(frames[1].data(), 5999, reply));
    EXPECT_EQ(kept.Count(5999), 7u);
}

// What moves the due moment of a reply kept at 100 for a frame asked at 0,
// the modules waiting 3000 ms: the asker's copy is answered by it until
// 1000 ms after that moment.
struct DueMoment {
    const char* name;
    bool withheld;  // else kept for a spoiled echo
    // Each step: the line held from `from` to `to` (another distribution),
    // the asker's copy left undistributed during it at `copyAt` (-1: none).
    struct Step {
        int64_t from;
        int64_t to;
        int64_t copyAt = -1;
    };
    std::vector<Step> steps;
    // The last moment after the steps at which the asker's copy is answered
    // from the kept reply (-1: none is).
    int64_t lastAnsweredAt;
};

void PrintTo(const DueMoment& c, std::ostream* out) { *out << c.name; }

class DueMomentTest : public ::testing::TestWithParam<DueMoment> {};

TEST_P(DueMomentTest, TheAskersCopyIsAnsweredUntilItsMovedDueMomentAndOneSecond) {
    const DueMoment& c = GetParam();
    const std::vector<uint8_t> frame = Request12(ADDRESS_DATABASE, 0x0801, 0x0A, 3000);
    const int64_t afterTheSteps = c.steps.empty() ? 100 : c.steps.back().to;
    std::vector<std::pair<int64_t, bool>> copies = {{afterTheSteps, c.lastAnsweredAt >= 0}};
    if (c.lastAnsweredAt >= 0) copies = {{c.lastAnsweredAt, true}, {c.lastAnsweredAt + 1, false}};
    uint8_t reply[256] = {};
    for (const auto& [at, answered] : copies) {
        SCOPED_TRACE(at);
        CKeptReplies kept;
        kept.DistributionBegins(0);
        kept.Keep(frame.data(), AnswerTo(frame).data(), 0, 100, 3000, c.withheld);
        kept.DistributionEnds(100);
        for (const DueMoment::Step& step : c.steps) {
            kept.DistributionBegins(step.from);
            if (step.copyAt >= 0) kept.Renew(frame.data(), step.copyAt, 3000);
            kept.DistributionEnds(step.to);
        }
        kept.DistributionBegins(at);
        EXPECT_EQ(kept.Take(frame.data(), at, reply), answered);
        kept.DistributionEnds(at);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DueMomentTest,
    ::testing::Values(
        DueMoment{"NothingHeldTheLine", true, {}, 4000},
        DueMoment{"AHoldBegunByTheDueMomentAndOneSecond", true, {{4000, 9000}}, 10000},
        DueMoment{"AHoldBegunLater", true, {{4001, 9000}}, -1},
        DueMoment{"AHoldThatEndsBeforeTheDueMoment", true, {{500, 2000}}, 4000},
        DueMoment{"HoldsInOrderEachAgainstTheMovedDueMoment", true, {{2000, 3500}, {4500, 8000}}, 9000},
        DueMoment{"ACopyDuringAHoldBegunInTime", true, {{3900, 6000, 4500}}, 8500},
        DueMoment{"ASpoiledEchoAndAHold", false, {{3500, 9000}}, -1},
        DueMoment{"ASpoiledEchoAndACopyLeftUndistributed", false, {{3900, 4200, 3900}}, 7900},
        DueMoment{"ASpoiledEchoAndACopyAfterItsLife", false, {{3900, 6000, 4500}}, -1}),
    [](const ::testing::TestParamInfo<DueMoment>& info) { return std::string(info.param.name); });

// A copy left undistributed while the resend that took the reply is answered
// counts when the reply is kept again; unless it is, the entry goes as that
// distribution ends.
TEST(KeptRepliesTest, ACopyDuringTheAnswerFromTheKeptReplyCountsWhenItIsKeptAgain) {
    const std::vector<uint8_t> frame = Request12(ADDRESS_DATABASE, 0x0801, 0x0A, 3000);
    uint8_t reply[256] = {};
    for (const bool keptAgain : {true, false}) {
        SCOPED_TRACE(keptAgain);
        CKeptReplies kept;
        kept.Keep(frame.data(), AnswerTo(frame).data(), 0, 100, 3000, false);
        kept.DistributionBegins(3500);
        ASSERT_TRUE(kept.Take(frame.data(), 3500, reply));
        EXPECT_TRUE(kept.Renew(frame.data(), 3600, 3000));
        if (keptAgain) kept.Keep(frame.data(), reply, 3500, 3700, 3000, false);
        kept.DistributionEnds(3800);
        // Kept again, the copy at 3600 is due a wait later.
        EXPECT_EQ(kept.Count(7600), keptAgain ? 1u : 0u);
        EXPECT_EQ(kept.Count(7601), 0u);
    }
}

}  // namespace

// The engine's own request looks last, as the reply does: a module's question
// handed on by the driver after CTS rose and after the request's sync went,
// ahead of that sync's echo, is in distribution when the echo comes. The
// request waits for the sink's answer to go (the sink holds it until the
// request is on the line, or a second), and then gets its own module's
// reply: the printer refuses the piece (R=0x80), never taken for the asker's
// acknowledgement.
TEST_F(ReplyToTheAskerTest, TheEnginesRequestLooksLastAndLetsTheAskersAnswerGoFirst) {
    const std::vector<uint8_t> request = Request12(0x4000, 0x0803, 0x21, 5);
    const std::vector<uint8_t> refused = Reply({0x80});
    auto onLine = [&](const std::vector<uint8_t>& bytes) {
        const std::vector<uint8_t> pc = bus.PcBytes();
        const auto at = std::search(pc.begin(), pc.end(), bytes.begin(), bytes.end());
        return at == pc.end() ? -1 : static_cast<int>(at - pc.begin());
    };
    std::atomic<std::thread::id> requester{};
    std::atomic<bool> asked{false};
    // The line echoes the request thread's syncs alone (and every frame, below).
    writeHook = [&](const uint8_t* data, size_t count) {
        if (count != 1 || data[0] != 0xFF || std::this_thread::get_id() != requester.load()) return;
        if (!asked.exchange(true)) bus.Inject(Marked(kAsker));
        bus.Inject(Marked({0xFF}));
    };
    sink->during = [&] { Eventually([&] { return onLine(request) >= 0; }, 1000); };
    Start({}, linktest::PatientLimits());
    bus.SetResponder([&](const std::vector<uint8_t>& frame) {
        std::vector<uint8_t> out = Marked(frame);
        if (frame == request) {
            const std::vector<uint8_t> answer = Marked(refused);
            out.insert(out.end(), answer.begin(), answer.end());
        }
        return out;
    });
    uint8_t reply[256] = {};
    auto result = std::async(std::launch::async, [&] {
        requester = std::this_thread::get_id();
        return port->Transact(request.data(), reply);
    });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), BUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + refused.size()), refused) << "the request took another's answer";
    ASSERT_TRUE(sink->WaitFrames(1));
    ASSERT_TRUE(Eventually([&] { return onLine(AnswerTo(kAsker)) >= 0; }, 5000));
    EXPECT_LT(onLine(AnswerTo(kAsker)), onLine(request)) << "the request went before the asker's answer";
}
