// The serial port's link level against a scripted bus on a socket pair.

#include "engine/link/com_bus_port.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>

#include "engineclient/bus_frame.h"
#include "link_test_support.h"
#include "patient_limits.h"
#include "platform/com/engine_interfaces.h"
#include "platform/time/clock.h"

namespace {

using namespace engine;
using linktest::Marked;
using linktest::Reply;
using linktest::Request12;
using linktest::WithChecksum;

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

template <class Pred>
bool Eventually(Pred pred, int64_t timeoutMs = 2000) {
    const auto start = std::chrono::steady_clock::now();
    while (!pred()) {
        if (ElapsedMs(start) > timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ComBusPortTest : public ::testing::Test {
protected:
    void SetUp() override { FrameReceivedEvent().Reset(); }
    void TearDown() override {
        if (port) port->Close();
        distributing = false;
        if (distributor.joinable()) distributor.join();
        SetFrameDistributor(nullptr);
        FrameReceivedEvent().Reset();
    }
    // What the engine's distribution thread does: every frame for a module
    // address (the port's own requests included) is taken and distributed.
    void StartDistribution() {
        SetFrameDistributor([this](const uint8_t* frame) {
            std::lock_guard lock(distributedMutex);
            distributed.emplace_back(frame, frame + frame[2]);
        });
        distributing = true;
        distributor = std::thread([this] {
            while (distributing) {
                if (FrameReceivedEvent().Wait(5)) DistributeReceivedFrames(*port);
                ++distributionRounds;
            }
        });
    }
    void OpenPort(bool distribution = true) {
        port = std::make_unique<CComBusPort>("COM1", ini.Path(), bus.Opener());
        ASSERT_TRUE(port->Open());
        if (distribution) StartDistribution();
        // The receive thread starts in the error state and is idle after 300 ms.
        ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    }
    BusStatistics Stats() {
        BusStatistics s{};
        port->GetStatistics(&s);
        return s;
    }

    linktest::CapturedLog log;
    linktest::TempIni ini;
    linktest::ScriptedBus bus;
    std::unique_ptr<CComBusPort> port;
    std::atomic<bool> distributing{false};
    std::atomic<int> distributionRounds{0};
    std::thread distributor;
    std::mutex distributedMutex;
    std::vector<std::vector<uint8_t>> distributed;
};

const std::vector<uint8_t> kTypeRequest = Request12(0x4000, 0x0802, 0x15);
const std::vector<uint8_t> kTypeReply =
    Reply({'N', 'U', 'M', '3', '1', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

TEST_F(ComBusPortTest, RequestWithReplyBufferGetsTheModulesReply) {
    bus.SetResponder([](const std::vector<uint8_t>&) { return Marked(kTypeReply); });
    OpenPort();
    uint8_t reply[256] = {};
    EXPECT_EQ(port->Transact(kTypeRequest.data(), reply), BUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 20), kTypeReply);
    char type[16];
    EXPECT_EQ(port->ReadModuleType(0x4000, type), BUS_OK);
    EXPECT_EQ(std::string(type, 6), "NUM310");
}

TEST_F(ComBusPortTest, ARequestToAModuleThatDoesNotAnswerTimesOutAbout50MsAfterTheEcho) {
    OpenPort();
    uint8_t reply[256];
    reply[2] = 0x55;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port->Transact(kTypeRequest.data(), reply), BUS_TIMEOUT);
    const int64_t ms = ElapsedMs(start);
    EXPECT_GE(ms, 50);
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(reply[2], 0);
    EXPECT_EQ(log.Count("Net: f[son] rc[0] to[4000] reason[TIMEOUT]"), 1);
}

struct FaultCase {
    const char* name;
    std::vector<uint8_t> raw;  // what the module sends after the echo
    int result;
    const char* line;
    const char* dump;  // the dump label expected once, or nullptr
    uint32_t BusStatistics::*counter;
};

TEST_F(ComBusPortTest, LineFaultsDuringAReplyEndTheTransactionWithTheirCode) {
    auto badCs = kTypeReply;
    badCs.back() ^= 0x5A;
    const FaultCase cases[] = {
        {"stalled reply", std::vector<uint8_t>(kTypeReply.begin(), kTypeReply.begin() + 5),
         BUS_DELTATIMEOUT, "rc[0] to[4000] reason[DELTATIMEOUT]", "-D-TO ComPort",
         &BusStatistics::timeouts},
        {"bad checksum", Marked(badCs), BUS_CS, "rc[0] to[4000] reason[CS]", "-D-CS ComPort",
         &BusStatistics::checksumErrors},
        {"framing error",
         {0x00, 0x00, 0x14, 0xFF, 0x00, 0x4E},
         BUS_FR,
         "rc[0] to[4000] reason[FR]",
         "-D-FR ComPort",
         &BusStatistics::framingErrors},
    };
    OpenPort();
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        bus.SetResponder([&](const std::vector<uint8_t>&) { return c.raw; });
        const uint32_t before = Stats().*c.counter;
        const int dumpsBefore = log.Count(c.dump);
        uint8_t reply[256];
        EXPECT_EQ(port->Transact(kTypeRequest.data(), reply), c.result);
        EXPECT_EQ(reply[2], 0);
        EXPECT_EQ(Stats().*c.counter, before + 1);
        EXPECT_EQ(log.Count(c.dump), dumpsBefore + 1);
        EXPECT_EQ(log.Count(c.line), 1);
    }
}

TEST_F(ComBusPortTest, ReplyToAModuleEndsOnItsOwnEchoAndSwitchesKeepAllocationOff) {
    OpenPort();
    port->SetKeepAllocation(true);
    const auto reply = Reply({1, 2, 3, 4});
    EXPECT_EQ(port->Transact(reply.data(), nullptr), BUS_OK);
    // Keep-allocation is off now: a foreign sync byte is not answered.
    const size_t sent = bus.PcByteCount();
    bus.Inject(Marked({0xFF}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(bus.PcByteCount(), sent);
}

// Keep-allocation answers every 0xFF it hears with exactly one (here with
// the line's echo off, so only the injected byte is heard); off, nothing.
TEST_F(ComBusPortTest, KeepAllocationAnswersEachSyncByteHeardWithExactlyOne) {
    bus.SetEcho(false);
    OpenPort();
    port->SetKeepAllocation(true);  // sends one sync byte itself
    ASSERT_TRUE(bus.WaitPcBytes(1, 1000));
    bus.Inject(Marked({0xFF}));
    ASSERT_TRUE(bus.WaitPcBytes(2, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(bus.PcBytes(), std::vector<uint8_t>(2, 0xFF));

    port->SetKeepAllocation(false);
    bus.Inject(Marked({0xFF}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(bus.PcByteCount(), 2u);
}

// On the shared line the PC hears its own sync byte: while keep-allocation
// is on, its echo is answered again and again, so the line carries 0xFF until
// the reply to the module, which clears the flag first: nothing follows it.
TEST_F(ComBusPortTest, KeepAllocationFillsTheLineUntilTheReply) {
    OpenPort();
    port->SetKeepAllocation(true);
    ASSERT_TRUE(bus.WaitPcBytes(50, 2000));
    const auto reply = Reply({1, 2, 3, 4});
    EXPECT_EQ(port->Transact(reply.data(), nullptr), BUS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<uint8_t> sent = bus.PcBytes();
    ASSERT_GT(sent.size(), 50 + reply.size());
    EXPECT_EQ(std::vector<uint8_t>(sent.end() - static_cast<ptrdiff_t>(reply.size()), sent.end()), reply);
    EXPECT_EQ(std::count(sent.begin(), sent.end() - static_cast<ptrdiff_t>(reply.size()), 0xFF),
              static_cast<ptrdiff_t>(sent.size() - reply.size()));
}

// A frame to an address mapped with keep-allocation starts the 0xFF fill on
// the receive thread, with the module's last byte: before distribution takes
// it, so the line carries no silence while the sink is reached. Another such
// frame that completes while the first is being distributed is not queued
// (its module sends it again); a distribution that ends with nothing queued
// leaves no fill behind, whether or not a sink took the frame.
TEST_F(ComBusPortTest, AKeepAllocationFrameStartsTheFillAtOnceAndWaitsForNoOtherDistribution) {
    struct KeepMapped {
        KeepMapped() { CountMappedAddress(ADDRESS_DATABASE, +1, platform::MAP_KEEP_ALLOCATION); }
        ~KeepMapped() { CountMappedAddress(ADDRESS_DATABASE, -1, platform::MAP_KEEP_ALLOCATION); }
    } mapped;
    bus.SetEcho(false);  // only the PC's own bytes are counted: the fill's first one
    OpenPort(false);
    const auto question = Request12(ADDRESS_DATABASE, 0x0890, 0x0A);
    bus.Inject(Marked(question));
    ASSERT_TRUE(bus.WaitPcBytes(1, 1000)) << "no fill before distribution";
    EXPECT_EQ(bus.PcBytes(), std::vector<uint8_t>{0xFF});
    uint8_t frame[256] = {};
    ASSERT_TRUE(port->TakeReceivedFrame(frame));
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + question.size()), question);

    // While it is being distributed: a status frame waits its turn, a second
    // question to the keep-allocation address does not.
    const auto status = WithChecksum({0xDF, 0x01, 0x08, 0x31, 0x10, 0x00, 0x80, 0x00});
    bus.Inject(Marked(question));
    bus.Inject(status);
    ASSERT_TRUE(Eventually([&] { return Stats().goodFrames == 3; }));
    EXPECT_EQ(port->GetDroppedFrames().duringAnother, 1u);
    EXPECT_TRUE(linktest::Eventually(
        [&] { return log.Count("Net: frame to [2999] not distributed: another frame is being distributed") == 1; }));
    port->EndDistribution();
    ASSERT_TRUE(port->TakeReceivedFrame(frame));
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + status.size()), status);
    EXPECT_FALSE(port->TakeReceivedFrame(frame));
    EXPECT_EQ(bus.PcByteCount(), 1u) << "a question not handed over started a fill";

    // Nothing queued any more: the fill is off, though no sink answered.
    port->EndDistribution();
    EXPECT_FALSE(FrameReceivedEvent().IsSet());
    bus.Inject(Marked({0xFF}));
    ASSERT_TRUE(Eventually([&] { return Stats().bytesReceived == 2 * question.size() + status.size() + 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bus.PcByteCount(), 1u);
}

// A sink that keeps the bus allocated keeps the engine's own requests (its
// status polls) off the line as well, also when the fill has fallen silent
// long enough for the receive state to go idle, as it does on a loaded
// machine: a module polled meanwhile would answer into the reply.
TEST_F(ComBusPortTest, KeepAllocationHoldsTheEnginesOwnRequestsUntilTheReply) {
    bus.SetEcho(false);  // the fill's bytes unheard: the line falls silent
    OpenPort(false);
    port->SetKeepAllocation(true);
    ASSERT_TRUE(bus.WaitPcBytes(1, 1000));
    ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    bus.SetEcho(true);
    auto request = std::async(std::launch::async, [&] { return port->Transact(kTypeRequest.data(), nullptr); });
    EXPECT_EQ(request.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    std::vector<uint8_t> sent = bus.PcBytes();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xFF), static_cast<ptrdiff_t>(sent.size()))
        << "a request went out while the sink held the bus";

    const auto reply = Reply({1, 2, 3, 4});
    EXPECT_EQ(port->Transact(reply.data(), nullptr), BUS_OK);
    EXPECT_EQ(request.get(), BUS_OK);
    sent = bus.PcBytes();
    const auto replyAt = std::search(sent.begin(), sent.end(), reply.begin(), reply.end());
    const auto requestAt = std::search(sent.begin(), sent.end(), kTypeRequest.begin(), kTypeRequest.end());
    ASSERT_NE(replyAt, sent.end());
    ASSERT_NE(requestAt, sent.end());
    EXPECT_LT(replyAt - sent.begin(), requestAt - sent.begin()) << "the request went before the reply";
}

// A reply does not share the port's one waiter with a request whose wait is
// open (its module has not answered yet): it waits for that wait to end and
// then goes, and the request takes its module's answer, never the reply.
TEST_F(ComBusPortTest, AReplyWaitsForARequestsOpenWait) {
    port = std::make_unique<CComBusPort>("COM1", ini.Path(), bus.Opener(), linktest::PatientLimits());
    ASSERT_TRUE(port->Open());
    StartDistribution();
    ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    uint8_t answer[256] = {};
    auto request = std::async(std::launch::async, [&] { return port->Transact(kTypeRequest.data(), answer); });
    auto contains = [&](const std::vector<uint8_t>& bytes) {
        const auto sent = bus.PcBytes();
        return std::search(sent.begin(), sent.end(), bytes.begin(), bytes.end()) != sent.end();
    };
    ASSERT_TRUE(Eventually([&] { return contains(kTypeRequest); }));
    const auto reply = Reply({0x04});
    auto replied = std::async(std::launch::async, [&] { return port->Transact(reply.data(), nullptr); });
    EXPECT_EQ(replied.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(contains(reply)) << "the reply went while the request waited for its module";

    bus.Inject(Marked(kTypeReply));
    ASSERT_EQ(request.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(request.get(), BUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(answer, answer + kTypeReply.size()), kTypeReply);
    ASSERT_EQ(replied.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(replied.get(), BUS_OK);
    EXPECT_TRUE(contains(reply));
}

// The engine's own request looks last, as a reply does: a CTS fall the
// receive thread saw is waited for until a frame's bytes come after it (then
// the frame goes first) or to the reply's bound; each wait is logged 'P'.
struct RequestFallCase {
    const char* name;
    std::vector<uint8_t> after;  // what the module sends after its fall, if anything
    const char* line;
};

void PrintTo(const RequestFallCase& c, std::ostream* out) { *out << c.name; }

class RequestAfterACtsFallTest : public ComBusPortTest, public ::testing::WithParamInterface<RequestFallCase> {};

TEST_P(RequestAfterACtsFallTest, TheRequestWaitsForTheBytesAfterTheFall) {
    const RequestFallCase& c = GetParam();
    ComBusPortLimits limits;
    limits.lateBytesMs = 300;
    port = std::make_unique<CComBusPort>("COM1", ini.Path(), bus.Opener(), limits);
    ASSERT_TRUE(port->Open());
    StartDistribution();
    ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    const uint32_t falls = port->CtsFallsSeen();
    bus.SetCts(false);
    ASSERT_TRUE(Eventually([&] { return port->CtsFallsSeen() > falls; }));
    bus.SetCts(true);
    auto request = std::async(std::launch::async, [&] { return port->Transact(kTypeRequest.data(), nullptr); });
    EXPECT_EQ(request.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the request went before the bytes after the fall";
    if (!c.after.empty()) bus.Inject(Marked(c.after));
    ASSERT_EQ(request.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(request.get(), BUS_OK);
    EXPECT_TRUE(Eventually([&] { return log.Count(c.line) == 1; })) << log.Text();
    EXPECT_EQ(log.Count("Net: request to [4000] waited ["), 1) << log.Text();
    const auto sent = bus.PcBytes();
    EXPECT_NE(std::search(sent.begin(), sent.end(), kTypeRequest.begin(), kTypeRequest.end()), sent.end());
    if (!c.after.empty()) {
        std::lock_guard lock(distributedMutex);
        ASSERT_FALSE(distributed.empty());
        EXPECT_EQ(distributed.front(), c.after) << "the module's frame was not heard first";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fall, RequestAfterACtsFallTest,
    ::testing::Values(RequestFallCase{"AFrameCame", WithChecksum({0xDF, 0x01, 0x08, 0x31, 0x10, 0x00, 0x80, 0x00}),
                                      "ms after a CTS fall: frame came [yes]"},
                      RequestFallCase{"NothingCame", {}, "ms after a CTS fall: frame came [no]"}),
    [](const ::testing::TestParamInfo<RequestFallCase>& info) { return std::string(info.param.name); });

// A sink's reply after a CTS fall whose module's bytes have not come: the
// line is still the asker's while the reply waits for them, so the fill goes
// on, and when the wait ends at its bound the reply goes only after a fresh
// look at CTS and a sync. The fill's bytes go unechoed (the line's echo of
// the PC's frames only), so that what a test puts on the line is not mixed
// with them; every PC write is recorded with the CTS the test set.
class ReplyLateBytesTest : public ComBusPortTest {
protected:
    void Open(int64_t lateBytesMs) {
        bus.SetEcho(false);
        bus.SetResponder([](const std::vector<uint8_t>& frame) { return Marked(frame); });
        ComBusPortLimits limits;
        limits.lateBytesMs = lateBytesMs;
        port = std::make_unique<CComBusPort>("COM1", ini.Path(), [this](std::string* error) {
            return std::make_unique<linktest::HookedLine>(bus.Opener()(error), [this](const uint8_t* data, size_t n) {
                std::lock_guard lock(writesMutex);
                writes.push_back({std::vector<uint8_t>(data, data + n), ctsLow.load()});
            });
        }, limits);
        ASSERT_TRUE(port->Open());
        ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
        port->SetKeepAllocation(true);  // a keep-allocation sink's call begins
    }
    void FallWithoutBytes() {
        const uint32_t falls = port->CtsFallsSeen();
        SetCts(false);
        ASSERT_TRUE(Eventually([&] { return port->CtsFallsSeen() > falls; }));
        SetCts(true);
    }
    void SetCts(bool high) {
        ctsLow = !high;
        bus.SetCts(high);
    }
    std::future<int> SendReply() {
        return std::async(std::launch::async, [this] {
            bool withheld = true;
            return port->ReplyToTheAsker(kAnswer.data(), &withheld, nullptr);
        });
    }
    size_t Writes() {
        std::lock_guard lock(writesMutex);
        return writes.size();
    }

    const std::vector<uint8_t> kAnswer = Reply({0x04});
    struct Write {
        std::vector<uint8_t> bytes;
        bool ctsLow;
    };
    std::mutex writesMutex;
    std::vector<Write> writes;
    std::atomic<bool> ctsLow{false};
};

TEST_F(ReplyLateBytesTest, TheFillAnswersASyncHeardWhileTheReplyWaitsForLateBytes) {
    Open(1000);
    FallWithoutBytes();
    const size_t before = Writes();
    auto reply = SendReply();
    ASSERT_TRUE(Eventually([&] { return Writes() == before + 1; }));  // its sync: the wait begins
    bus.Inject(Marked({0xFF}));
    EXPECT_TRUE(Eventually([&] { return Writes() == before + 2; }, 500)) << "a 0xFF heard went unanswered";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard lock(writesMutex);
        ASSERT_EQ(writes.size(), before + 2);
        EXPECT_EQ(writes.back().bytes, std::vector<uint8_t>{0xFF});
    }
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reply.get(), BUS_OK);
    EXPECT_EQ(log.Count("Net: reply to [0000] waited ["), 1) << log.Text();
    EXPECT_EQ(log.Count("ms after a CTS fall: frame came [no]"), 1) << log.Text();
}

TEST_F(ReplyLateBytesTest, ACtsFallAfterTheSyncHoldsTheReplyUntilCtsRisesAgain) {
    Open(100);
    FallWithoutBytes();
    const size_t before = Writes();
    auto reply = SendReply();
    ASSERT_TRUE(Eventually([&] { return Writes() == before + 1; }));
    // Another module takes the line right after the reply's sync and holds
    // it past the wait's bound.
    SetCts(false);
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    SetCts(true);
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reply.get(), BUS_OK);
    std::lock_guard lock(writesMutex);
    const auto at = std::find_if(writes.begin(), writes.end(), [&](const Write& w) { return w.bytes == kAnswer; });
    ASSERT_NE(at, writes.end());
    EXPECT_FALSE(at->ctsLow) << "the reply went while CTS was low";
    ASSERT_NE(at, writes.begin());
    EXPECT_EQ(std::prev(at)->bytes, std::vector<uint8_t>{0xFF});
    EXPECT_FALSE(std::prev(at)->ctsLow) << "no sync after CTS rose";
}

// The engine's own request and a module's claim at the same moment: the
// engine takes the first 0xFF it hears after its sync for that sync's echo,
// and a claim that arrives just before the echo looks the same (on a real
// line the two stations' 0xFF even overlap into one byte). Its request then
// goes out with the module's frame and both are cut on the line (here: a
// framing error). What it costs today: the request fails (its caller asks
// again) and the module's frame reaches no sink; the module sends it again
// after its wait.
TEST_F(ComBusPortTest, AModulesClaimMeetingTheEnginesSyncIsTakenForItsEchoAndCostsBothFrames) {
    std::atomic<bool> armed{false};
    std::atomic<int> step{0};
    std::atomic<size_t> written{0};
    std::atomic<size_t> throughRequest{0};  // the PC's bytes up to the request's last
    port = std::make_unique<CComBusPort>("COM1", ini.Path(), [&](std::string* error) {
        return std::make_unique<linktest::HookedLine>(bus.Opener()(error), [&](const uint8_t* data, size_t count) {
            written += count;
            if (!armed) return;
            if (step == 0 && count == 1 && data[0] == 0xFF) {
                step = 1;
                bus.Inject(Marked({0xFF}));  // the module's claim, just before the sync's echo
            } else if (step == 1 && count > 3 && BusFrame::Address(data) == 0x4000) {
                step = 2;
                throughRequest = written.load();
                // The module's record and the request at once: garbled on the line.
                bus.SetEcho(false);
                bus.Inject({0x29, 0x99, 0x3F, 0xFF, 0x00, 0x00});
            }
        });
    });
    ASSERT_TRUE(port->Open());
    StartDistribution();
    ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    armed = true;
    EXPECT_EQ(port->Transact(kTypeRequest.data(), nullptr), BUS_FR);
    EXPECT_EQ(step.load(), 2) << "the request did not go out after the claim";
    EXPECT_EQ(Stats().framingErrors, 1u);
    EXPECT_EQ(log.Count("to[4000] reason[FR]"), 1);
    // The framing error ends the request before the line has taken its bytes:
    // they go unechoed, as garbled, only once it has.
    ASSERT_TRUE(bus.WaitPcBytes(throughRequest, 10000)) << "the line did not take the request";
    bus.SetEcho(true);
    // The garbled byte that ended the request was the line's last: a frame
    // completed before it was handed to the distribution thread by then,
    // which goes round once more before the sinks are looked at.
    const int round = distributionRounds.load();
    ASSERT_TRUE(Eventually([&] { return distributionRounds.load() >= round + 2; }, 10000));
    std::lock_guard lock(distributedMutex);
    EXPECT_TRUE(distributed.empty()) << "the module's frame reached a sink";
}

// A port whose line notes the scheduling policy of the thread that wrote the
// sync and of the one that wrote what `isTheWrite` picks out.
struct WritePolicies {
    std::atomic<int> sync{-1};
    std::atomic<int> write{-1};
};
std::unique_ptr<CComBusPort> PortNotingPolicies(linktest::ScriptedBus& bus, const std::string& ini,
                                                WritePolicies& policies,
                                                std::function<bool(const uint8_t*, size_t)> isTheWrite) {
    return std::make_unique<CComBusPort>("COM1", ini, [&bus, &policies, isTheWrite](std::string* error) {
        return std::make_unique<linktest::HookedLine>(
            bus.Opener()(error), [&policies, isTheWrite](const uint8_t* data, size_t count) {
                int policy = -1;
                sched_param param{};
                pthread_getschedparam(pthread_self(), &policy, &param);
                if (count == 1 && data[0] == 0xFF) policies.sync = policy;
                if (isTheWrite(data, count)) policies.write = policy;
            });
    });
}

// The engine's own request goes on the line with its allocation's last look,
// while its thread is still real-time: back at its own priority a loaded
// machine may hold it after the sync's echo for longer than the wait for the
// frame's first byte, and the frame would go after the line had timed out,
// reach its module and be sent again by a caller told that it failed.
TEST_F(ComBusPortTest, TheRequestsFrameGoesWhileItsThreadIsStillRealTime) {
    WritePolicies policies;
    port = PortNotingPolicies(bus, ini.Path(), policies, [](const uint8_t* data, size_t count) {
        return count == kTypeRequest.size() && BusFrame::Address(data) == 0x4000;
    });
    ASSERT_TRUE(port->Open());
    StartDistribution();
    ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    EXPECT_EQ(port->Transact(kTypeRequest.data(), nullptr), BUS_OK);
    if (policies.sync != SCHED_FIFO) GTEST_SKIP() << "real-time scheduling is not permitted here";
    EXPECT_EQ(policies.write.load(), SCHED_FIFO) << "the request's frame went after its thread had left real-time";
}

// The detection's burst goes the same way: a 0xFE written late, after the
// modules took the line for let go, would meet a module's frame.
TEST_F(ComBusPortTest, TheDetectionsBurstGoesWhileItsThreadIsStillRealTime) {
    WritePolicies policies;
    port = PortNotingPolicies(bus, ini.Path(), policies,
                              [](const uint8_t* data, size_t count) { return count == 1 && data[0] == 0xFE; });
    ASSERT_TRUE(port->Open());
    StartDistribution();
    ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    EXPECT_EQ(port->ScanOldPnp(nullptr, 3000), OldPnpScan::Issued);
    if (policies.sync != SCHED_FIFO) GTEST_SKIP() << "real-time scheduling is not permitted here";
    EXPECT_EQ(policies.write.load(), SCHED_FIFO) << "the burst went after its thread had left real-time";
}

TEST_F(ComBusPortTest, BytesF0ToFDBetweenFramesChangeNothing) {
    OpenPort();
    std::vector<uint8_t> noise;
    for (int b = 0xF0; b <= 0xFD; ++b) noise.push_back(static_cast<uint8_t>(b));
    bus.Inject(noise);
    ASSERT_TRUE(Eventually([&] { return Stats().bytesReceived == noise.size(); }));
    EXPECT_EQ(port->CurrentRxState(), RX_IDLE);
    const BusStatistics s = Stats();
    EXPECT_EQ(s.goodFrames + s.timeouts + s.checksumErrors + s.framingErrors, 0u);
    EXPECT_EQ(log.Count("ComPort"), 0);
}

TEST_F(ComBusPortTest, AFrameWithLengthByte3OrLessNeverCompletesAndEndsInATimeout) {
    OpenPort();
    bus.Inject({0x20, 0x01, 0x03, 0x24, 0x10, 0x11});
    ASSERT_TRUE(Eventually([&] { return Stats().timeouts == 1; }));
    EXPECT_EQ(port->CurrentRxState(), RX_ERROR);
    // Dumps are queued after the counters move on.
    EXPECT_TRUE(linktest::Eventually([&] { return log.Count("-D-TO ComPort") == 1; }));
    EXPECT_EQ(Stats().goodFrames, 0u);
}

TEST_F(ComBusPortTest, FrameForAModuleAddressIsHandedToDistributionWhole) {
    OpenPort(false);
    const auto status = WithChecksum({0xDF, 0x01, 0x08, 0x31, 0x10, 0x00, 0x80, 0x00});
    const auto other = WithChecksum({0xDF, 0x01, 0x06, 0x31, 0x20, 0x00});
    bus.Inject(status);
    ASSERT_TRUE(FrameReceivedEvent().Wait(1000));
    uint8_t frame[256] = {};
    ASSERT_TRUE(port->TakeReceivedFrame(frame));
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 8), status);
    // A frame that completes while the previous one is distributed is distributed next.
    bus.Inject(other);
    ASSERT_TRUE(Eventually([&] { return Stats().goodFrames == 2; }));
    port->EndDistribution();
    EXPECT_TRUE(FrameReceivedEvent().IsSet());
    ASSERT_TRUE(port->TakeReceivedFrame(frame));
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 6), other);
    port->EndDistribution();
    EXPECT_FALSE(FrameReceivedEvent().IsSet());
    // Two frames before distribution takes one: both are distributed, in order.
    bus.Inject(status);
    bus.Inject(other);
    ASSERT_TRUE(Eventually([&] { return Stats().goodFrames == 4; }));
    ASSERT_TRUE(port->TakeReceivedFrame(frame));
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 8), status);
    port->EndDistribution();
    EXPECT_TRUE(FrameReceivedEvent().IsSet());
    ASSERT_TRUE(port->TakeReceivedFrame(frame));
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 6), other);
    EXPECT_EQ(port->GetDroppedFrames().statusOrUnmapped + port->GetDroppedFrames().others, 0u);
    EXPECT_EQ(log.Count("dropped"), 0);
    // Replies to the PC are never signalled.
    port->EndDistribution();
    bus.Inject(Marked(kTypeReply));
    ASSERT_TRUE(Eventually([&] { return Stats().goodFrames == 5; }));
    EXPECT_FALSE(FrameReceivedEvent().IsSet());
}

TEST_F(ComBusPortTest, RequestsWaitWhileAReceivedFrameAwaitsDistribution) {
    OpenPort(false);
    FrameReceivedEvent().Set();
    auto result = std::async(std::launch::async,
                             [&] { return port->Transact(kTypeRequest.data(), nullptr); });
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    EXPECT_EQ(bus.PcByteCount(), 0u);
    FrameReceivedEvent().Reset();
    EXPECT_EQ(result.get(), BUS_OK);
}

TEST_F(ComBusPortTest, APinNeverReachesTheLogAndLeavesTheReceiveBufferAfterHandOff) {
    OpenPort(false);
    // A user validation request: 0x2999, selector 0x0890, PIN "1234" in the payload.
    std::vector<uint8_t> request(24, 0x20);
    const uint8_t pin[16] = {'1', '2', '3', '4', 'P', 'I', 'N', 'S',
                             'E', 'C', 'R', 'E', 'T', 'X', 'Y', 'Z'};
    BuildRequestFrame(request.data(), 0x2999, 0x0890, 0x0B, pin, 16);
    auto corrupt = request;
    corrupt.back() ^= 1;
    // The header and the first four digits of the PIN.
    const std::vector<uint8_t> upToDigit4(request.begin(), request.begin() + 11);
    auto framing = Marked(upToDigit4);
    framing.insert(framing.end(), {0xFF, 0x00, '5'});
    // Every dump of a broken request: its checksum, a framing error and a stall inside the PIN.
    const struct {
        const char* dump;
        std::vector<uint8_t> raw;
    } cases[] = {
        {"-D-CS ComPort", Marked(corrupt)},
        {"-D-FR ComPort", framing},
        {"-D-TO ComPort", Marked(upToDigit4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dump);
        ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
        bus.Inject(c.raw);
        // The dump is queued after the count moves on.
        ASSERT_TRUE(Eventually([&] { return log.Count(c.dump) == 1; }));
    }
    const std::string text = log.Text();
    for (const char* digits : {"31 32 33 34", "50 49 4E 53"})
        EXPECT_EQ(text.find(digits), std::string::npos) << digits << "\n" << text;
    EXPECT_EQ(log.Count(" 29 99 18 F0 90 08 0B ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **"), 3)
        << text;

    ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    bus.Inject(Marked(request));
    ASSERT_TRUE(FrameReceivedEvent().Wait(1000));
    uint8_t frame[256] = {};
    ASSERT_TRUE(port->TakeReceivedFrame(frame));
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 24), request);  // distribution sees the PIN
    const uint8_t* buffer = port->GetReceivedFrame();
    EXPECT_EQ(std::vector<uint8_t>(buffer + 7, buffer + 23), std::vector<uint8_t>(16, 0));
}

// A length byte below 4 (or 0) can never match the bytes counted: the request runs on
// until the 8-bit counter wraps. What came is no frame then, and its PIN goes.
TEST_F(ComBusPortTest, APinLeavesTheReceiveBufferWhenItsFrameNeverEnds) {
    OpenPort(false);
    for (const uint8_t lengthByte : {0x00, 0x03}) {
        std::vector<uint8_t> bytes = {0x29, 0x99, lengthByte, 0xF0, 0x90, 0x08, 0x0B};
        for (const char c : std::string("1234PINSECRETXYZ"))
            bytes.push_back(static_cast<uint8_t>(c));
        bytes.resize(256, 0x20);
        const uint32_t before = Stats().bytesReceived;
        bus.Inject(Marked(bytes));
        ASSERT_TRUE(Eventually([&] { return Stats().bytesReceived == before + 256; }));
        // The line falls silent: the receive state times out into its error state.
        ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_ERROR; }));
        const uint8_t* buffer = port->GetReceivedFrame();
        EXPECT_EQ(std::vector<uint8_t>(buffer + 7, buffer + 23), std::vector<uint8_t>(16, 0))
            << "length byte " << int(lengthByte);
        ASSERT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    }
}

TEST_F(ComBusPortTest, CloseEndsAWaitingTransactionWithOffline) {
    // The reply starts and never ends by itself: on the test clock, which
    // nothing moves meanwhile, its 50 ms between bytes never pass.
    platform::ScopedClockOverride clock(1000);
    bus.SetResponder([](const std::vector<uint8_t>&) {
        return std::vector<uint8_t>{0x00, 0x00, 0x40};
    });
    port = std::make_unique<CComBusPort>("COM1", ini.Path(), bus.Opener());
    ASSERT_TRUE(port->Open());
    ASSERT_TRUE(linktest::FallIdle(clock, *port));
    uint8_t reply[256];
    auto result =
        std::async(std::launch::async, [&] { return port->Transact(kTypeRequest.data(), reply); });
    EXPECT_TRUE(Eventually([&] { return port->CurrentRxState() == RX_PC_FRAME; }));
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    port->Close();
    EXPECT_EQ(result.get(), BUS_OFFLINE);
    EXPECT_EQ(port->Transact(kTypeRequest.data(), reply), BUS_OFFLINE);
}

// The engine's stop refuses every request at once, but a sink's reply already
// on its way, or made by a sink call the stop waits for, still goes within its
// own waits: the record it acknowledges was stored. Only Close refuses it.
struct StopCase {
    const char* name;
    bool begunBeforeTheStop;
    bool ctsLow;     // the reply waits for CTS when the stop comes
    bool echoHeld;   // the reply waits for its own echo when the stop comes
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class ComBusPortStopTest : public ComBusPortTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ComBusPortStopTest, TheStopLetsASinksReplyOutAndRefusesRequests) {
    const StopCase& c = GetParam();
    OpenPort();
    const auto answer = Reply({0x04});
    auto sendReply = [&] {
        return std::async(std::launch::async, [&] {
            bool withheld = true;
            const int rc = port->ReplyToTheAsker(answer.data(), &withheld, nullptr);
            EXPECT_FALSE(withheld);
            return rc;
        });
    };
    auto sentReplies = [&] {
        const auto sent = bus.PcBytes();
        int n = 0;
        for (auto at = sent.begin(); (at = std::search(at, sent.end(), answer.begin(), answer.end())) != sent.end(); ++at)
            ++n;
        return n;
    };
    if (c.ctsLow) bus.SetCts(false);
    if (c.echoHeld) bus.SetEcho(false);
    std::future<int> reply;
    if (c.begunBeforeTheStop) {
        reply = sendReply();
        if (c.echoHeld) {
            ASSERT_TRUE(Eventually([&] { return sentReplies() == 1; }));
        }
        ASSERT_EQ(reply.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    }
    port->StopRequests();
    EXPECT_EQ(port->Transact(kTypeRequest.data(), nullptr), BUS_OFFLINE);
    EXPECT_EQ(port->Transact(answer.data(), nullptr), BUS_OFFLINE) << "a client's own frame to 0x0000 went";
    if (!c.begunBeforeTheStop) reply = sendReply();
    if (c.ctsLow || c.echoHeld) {
        EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
            << "the stop cut the reply's wait";
        if (c.ctsLow) bus.SetCts(true);
        if (c.echoHeld) bus.Inject(Marked(answer));
    }
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reply.get(), BUS_OK) << log.Text();
    EXPECT_EQ(sentReplies(), 1);
    EXPECT_EQ(log.Count("f[sonnull] while"), 1) << "only the client's frame is refused";

    port->Close();
    bool withheld = true;
    EXPECT_EQ(port->ReplyToTheAsker(answer.data(), &withheld, nullptr), BUS_OFFLINE);
    EXPECT_EQ(sentReplies(), 1);
}

INSTANTIATE_TEST_SUITE_P(Stop, ComBusPortStopTest,
                         ::testing::Values(StopCase{"BegunAfterTheStop", false, false, false},
                                           StopCase{"WaitingForCts", true, true, false},
                                           StopCase{"WaitingForItsEcho", true, false, true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(ComBusPortTest, StatisticsCallbackAndDisplayName) {
    std::atomic<int> calls{0};
    OpenPort();
    port->SetStatisticsCallback([&] { ++calls; });
    EXPECT_EQ(port->GetDisplayName(), "COM1 [EXE]");
    bus.Inject(WithChecksum({0xDF, 0x01, 0x05, 0x31, 0x00}));
    ASSERT_TRUE(Eventually([&] { return calls > 0; }));
    port->ResetStatistics();
    const BusStatistics s = Stats();
    EXPECT_EQ(s.bytesReceived + s.goodFrames, 0u);
    EXPECT_EQ(s.busOnline, 1u);
    port->SetStatisticsCallback(nullptr);
}

}  // namespace

namespace {

// A line whose driver reports every marked zero byte as a break, as a real
// UART does when the line is held low.
class BreakingLine final : public platform::SerialLine {
public:
    explicit BreakingLine(std::unique_ptr<platform::SerialLine> inner, int fd)
        : inner_(std::move(inner)), fd_(fd) {}
    int DataFd() const override { return fd_; }
    size_t Read(platform::LineRx* out, size_t max, bool* closed) override {
        return ReadMarkedFd(fd_, true, out, max, closed);
    }
    bool Write(const uint8_t* data, size_t count, int64_t timeoutMs) override {
        return inner_->Write(data, count, timeoutMs);
    }

protected:
    platform::LineRx::Kind ClassifyMarked(uint8_t byte) override {
        return byte == 0 ? platform::LineRx::Kind::Break : platform::LineRx::Kind::FramingError;
    }

private:
    std::unique_ptr<platform::SerialLine> inner_;
    int fd_;
};

TEST(ComBusPortBreakTest, ABreakIsNoFramingErrorButAMarkedByteIs) {
    // On the test clock the error state stays until the clock moves, however
    // late this test looks at it.
    platform::ScopedClockOverride clock{1000};
    engine::FrameReceivedEvent().Reset();
    linktest::CapturedLog log;
    linktest::TempIni ini;
    linktest::ScriptedBus bus;
    engine::CComBusPort port("COM1", ini.Path(),
                             [&](std::string*) -> std::unique_ptr<platform::SerialLine> {
                                 auto inner = bus.TakeLine();
                                 const int fd = inner->DataFd();
                                 return std::make_unique<BreakingLine>(std::move(inner), fd);
                             });
    ASSERT_TRUE(port.Open());
    auto stats = [&] {
        engine::BusStatistics s{};
        port.GetStatistics(&s);
        return s;
    };
    ASSERT_TRUE(linktest::FallIdle(clock, port));
    bus.Inject({0xFF, 0x00, 0x00, 0xF5});
    ASSERT_TRUE(linktest::Eventually([&] { return stats().bytesReceived == 1; }));
    EXPECT_EQ(stats().framingErrors, 0u);
    EXPECT_EQ(port.CurrentRxState(), engine::RX_IDLE);
    bus.Inject({0xFF, 0x00, 0x05});
    ASSERT_TRUE(linktest::Eventually([&] { return stats().framingErrors == 1; }));
    // The counter moves first, then the state.
    EXPECT_TRUE(linktest::Eventually([&] { return port.CurrentRxState() == engine::RX_ERROR; }));
    // Dumps are queued after the counters move on.
    EXPECT_TRUE(linktest::Eventually([&] { return log.Count("-D-FR ComPort") == 1; }));
    port.Close();
}

// The engine program's waits: 50 ms, or what an end-to-end test on a loaded
// machine sets within 50 to 5000 ms.
TEST(ComBusPortLimitsTest, TheEnvironmentLengthensTheWaitsWithinItsRange) {
    const struct {
        const char* value;  // nullptr: not set
        int64_t ms;
    } cases[] = {{nullptr, 50}, {"", 50},     {"250", 250}, {"50", 50},   {"5000", 5000},
                 {"49", 50},    {"5001", 50}, {"-300", 50}, {"250ms", 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        if (c.value)
            ::setenv("VANTOR_TEST_BUS_WAIT_MS", c.value, 1);
        else
            ::unsetenv("VANTOR_TEST_BUS_WAIT_MS");
        const ComBusPortLimits limits = ComBusPortLimitsFromEnvironment();
        EXPECT_EQ(limits.replyMs, c.ms);
        EXPECT_EQ(limits.frameByteMs, c.ms);
        EXPECT_EQ(limits.transactIdleMs, ComBusPortLimits{}.transactIdleMs);
    }
    ::unsetenv("VANTOR_TEST_BUS_WAIT_MS");
}

}  // namespace
