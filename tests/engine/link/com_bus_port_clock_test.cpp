// The serial port's long timers, run on the test clock.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "engine/link/com_bus_port.h"
#include "link_test_support.h"
#include "platform/time/clock.h"

namespace {

using namespace engine;

// The scripted bus's line with a gate the receive thread passes each time it
// goes round to poll the line again: closed, the thread stops there as if the
// machine had not run it for a while.
class GatedLine final : public platform::SerialLine {
public:
    explicit GatedLine(std::unique_ptr<platform::SerialLine> inner) : inner_(std::move(inner)) {}

    int DataFd() const override { return inner_->DataFd(); }
    size_t Read(platform::LineRx* out, size_t max, bool* closed) override {
        return inner_->Read(out, max, closed);
    }
    bool Write(const uint8_t* data, size_t count, int64_t timeoutMs) override {
        return inner_->Write(data, count, timeoutMs);
    }
    std::vector<int> CtsFds() const override {
        std::unique_lock lock(mutex_);
        ++stopped_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --stopped_;
        return inner_->CtsFds();
    }

    void Close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    bool WaitStopped() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return stopped_ > 0; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

protected:
    bool ReadCts() override { return inner_->IsCtsHigh(); }

private:
    std::unique_ptr<platform::SerialLine> inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = true;
    mutable int stopped_ = 0;
};

class ComBusPortClockTest : public ::testing::Test {
protected:
    void SetUp() override { FrameReceivedEvent().Reset(); }
    void TearDown() override {
        if (port) port->Close();
    }
    void OpenPort(ComBusPortLimits limits = {}) {
        port = std::make_unique<CComBusPort>("COM1", ini.Path(), bus.Opener(), limits);
        ASSERT_TRUE(port->Open());
    }
    BusStatistics Stats() {
        BusStatistics s{};
        port->GetStatistics(&s);
        return s;
    }
    // The clock moves only once the thread that is to see it waits on the
    // deadline (else the thread would take its deadline from the moved clock
    // and wait on): to the deadline, and no further.
    void AdvanceTo(int64_t deadline) {
        ASSERT_GE(deadline, 0) << "no thread waits";
        if (deadline > platform::NowMs()) clock.AdvanceMs(deadline - platform::NowMs());
    }
    void FallIdle() { ASSERT_TRUE(linktest::FallIdle(clock, *port)); }
    // A transaction on a thread of the name given.
    std::future<int> Request(const char* thread, const std::vector<uint8_t>& frame, uint8_t* reply = nullptr) {
        return linktest::OnThread(thread, [this, frame, reply] { return port->Transact(frame.data(), reply); });
    }
    // Its end: the port's pause of a millisecond after every transaction
    // (called once the transaction has no other wait of a millisecond before
    // it: the bus is allocated, or cannot be).
    void Finish(const char* thread, std::future<int>& result) {
        AdvanceTo(linktest::WaitingUntil(thread, [](int64_t d) { return d == platform::NowMs() + 1; }));
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    // One period of the net load: the thread wakes at its end and computes
    // the load of the next one, then waits again.
    void NextLoadPeriod() {
        const int64_t end = linktest::WaitingUntil(linktest::kNetLoadThread);
        AdvanceTo(end);
        ASSERT_EQ(linktest::WaitingUntil(linktest::kNetLoadThread, [end](int64_t d) { return d == end + 990; }),
                  end + 990);
    }

    platform::ScopedClockOverride clock{1000};
    linktest::CapturedLog log;
    linktest::TempIni ini;
    linktest::ScriptedBus bus;
    std::unique_ptr<CComBusPort> port;
};

// With the clock standing still no wait of the port ends before its event,
// however slowly a loaded machine runs the line's threads: the request ends on
// its own echo. Only the port's pause after a request needs the clock to move.
TEST_F(ComBusPortClockTest, RequestWithoutReplyEndsOnItsOwnEchoAfterSyncBytes) {
    OpenPort();
    FallIdle();
    const std::vector<uint8_t> request = linktest::Request12(0x4000, 0x0802, 0x15);
    auto result = Request("request", request);
    ASSERT_TRUE(linktest::Eventually([&] { return Stats().goodFrames == 1; }, 20000));
    Finish("request", result);
    EXPECT_EQ(result.get(), BUS_OK);
    const auto sent = bus.PcBytes();
    ASSERT_GE(sent.size(), request.size() + 1);
    // One to three sync bytes, then the frame.
    EXPECT_EQ(sent.front(), 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(sent.end() - 12, sent.end()), request);
    EXPECT_LE(sent.size(), request.size() + 3);
    EXPECT_EQ(Stats().goodFrames, 1u);  // the echo is a good frame on the line
}

TEST_F(ComBusPortClockTest, CtsLowWithoutChangeForMoreThan4000MsTakesTheBusOffline) {
    bus.SetCts(false);  // the interface is pulled
    OpenPort();
    EXPECT_EQ(Stats().busOnline, 1u);  // the last CTS change is recent enough
    clock.AdvanceMs(4000);
    EXPECT_EQ(Stats().busOnline, 1u);
    clock.AdvanceMs(1);
    EXPECT_EQ(Stats().busOnline, 0u);

    const int64_t offlineAt = platform::NowMs();
    auto result = Request("request", linktest::Request12(0x1000, 0x0802, 0x14));
    // Allocation waits a second for the bus to come free, then finds it offline.
    AdvanceTo(linktest::WaitingUntil("request", [&](int64_t d) { return d == offlineAt + 1000; }));
    Finish("request", result);
    EXPECT_EQ(result.get(), BUS_OFFLINE);
    EXPECT_EQ(platform::NowMs() - offlineAt, 1001) << "within about a second";
    EXPECT_EQ(log.Count("Net: f[son] while[allocating] reason[Offline]"), 1);

    auto replied = Request("reply", linktest::Reply({0x00, 0x01}));
    Finish("reply", replied);
    EXPECT_EQ(replied.get(), BUS_OFFLINE);
    EXPECT_EQ(log.Count("Net: f[sonnull] while[allocating] reason[Offline]"), 1);
    EXPECT_EQ(bus.PcByteCount(), 0u);

    // Plugged in again: the change alone brings the bus back.
    bus.SetCts(true);
    ASSERT_TRUE(linktest::Eventually([&] { return Stats().busOnline == 1; }));
}

// A reply to a module whose echo is lost while other modules keep the line
// busy: every byte restarts the idle bound and a garbled frame start (length
// byte 3) never completes, so only the transaction's own bound ends the wait,
// which otherwise holds distribution for as long as the line stays busy.
TEST_F(ComBusPortClockTest, AReplyWhoseEchoIsLostOnABusyLineEndsAtTheTransactionsBound) {
    OpenPort();
    FallIdle();
    bus.SetEcho(false);
    bus.Inject({0x20, 0x01, 0x03});
    ASSERT_TRUE(linktest::Eventually([&] { return Stats().bytesReceived == 3; }, 5000));

    const std::vector<uint8_t> reply = linktest::Reply({0x00, 0x01});
    auto replied = Request("reply", reply);
    ASSERT_TRUE(bus.WaitPcBytes(reply.size() + 1, 5000));
    const int64_t sentAt = platform::NowMs();
    // The transaction waits for its echo, looking at the line every 20 ms; it
    // ends when it goes to its pause instead.
    const auto waiting = [&] {
        return linktest::WaitingUntil("reply", [](int64_t d) {
            return d == platform::NowMs() + 20 || d == platform::NowMs() + 1;
        });
    };
    ASSERT_EQ(waiting(), sentAt + 20);
    int64_t endedAt = -1;
    uint32_t heard = 3;
    for (int step = 0; step < 400 && endedAt < 0; ++step) {  // a byte every 20 ms, for 8 s at most
        bus.Inject({0x24});
        ASSERT_TRUE(linktest::Eventually([&] { return Stats().bytesReceived == heard + 1; }, 5000));
        ++heard;
        clock.AdvanceMs(20);
        const int64_t next = waiting();
        ASSERT_GE(next, 0);
        if (next == platform::NowMs() + 1) endedAt = platform::NowMs();
    }
    ASSERT_GE(endedAt, 0) << "still waiting after " << platform::NowMs() - sentAt << " ms";
    Finish("reply", replied);
    EXPECT_EQ(replied.get(), BUS_TIMEOUT);
    const int64_t waited = endedAt - sentAt;
    EXPECT_GT(waited, ComBusPortLimits{}.transactMaxMs);
    EXPECT_LE(waited, ComBusPortLimits{}.transactMaxMs + 20);
    EXPECT_TRUE(linktest::Eventually([&] { return log.Count("to[0000] reason[TIMEOUT]") == 1; }));
}

// The engine's stop: a request waiting for the bus (here behind a received
// frame that nobody distributes any more) and one waiting for the port's
// transaction lock both end at once, without the clock moving, and every
// later request fails at once. Nothing reaches the line.
TEST_F(ComBusPortClockTest, StopRequestsEndsEveryWaitingRequestAndRefusesLaterOnes) {
    OpenPort();
    FallIdle();
    FrameReceivedEvent().Set();
    const std::vector<uint8_t> request = linktest::Request12(0x1000, 0x0802, 0x14);
    uint8_t reply[256] = {};
    auto first = std::async(std::launch::async, [&] { return port->Transact(request.data(), reply); });
    auto second = std::async(std::launch::async, [&] { return port->Transact(request.data(), nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    port->StopRequests();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(first.get(), BUS_OFFLINE);
    EXPECT_EQ(second.get(), BUS_OFFLINE);
    EXPECT_EQ(reply[2], 0);
    EXPECT_EQ(port->Transact(request.data(), nullptr), BUS_OFFLINE);
    const std::vector<uint8_t> answer = linktest::Reply({0x00, 0x01});
    EXPECT_EQ(port->Transact(answer.data(), nullptr), BUS_OFFLINE);
    EXPECT_EQ(bus.PcByteCount(), 0u);
    FrameReceivedEvent().Reset();
}

// The line's far end is gone: its CTS counts as low from then on, so the bus
// goes offline 4000 ms later as when the interface is pulled, and requests
// fail instead of waiting for echoes that cannot come.
TEST_F(ComBusPortClockTest, ALineThatIsGoneTakesTheBusOffline) {
    OpenPort();
    FallIdle();
    const int64_t goneAt = platform::NowMs();
    bus.Hangup();
    ASSERT_TRUE(linktest::Eventually([&] { return log.Count("the line is gone") == 1; }));
    EXPECT_EQ(Stats().busOnline, 1u);
    // Read on this thread, from the clock alone.
    for (int step = 0; step < 40 && Stats().busOnline == 1; ++step) clock.AdvanceMs(250);
    EXPECT_EQ(Stats().busOnline, 0u);
    EXPECT_GT(platform::NowMs() - goneAt, 4000);
    const int64_t requestedAt = platform::NowMs();
    auto result = Request("request", linktest::Request12(0x1000, 0x0802, 0x14));
    AdvanceTo(linktest::WaitingUntil("request", [&](int64_t d) { return d == requestedAt + 1000; }));
    Finish("request", result);
    EXPECT_EQ(result.get(), BUS_OFFLINE);
}

// A full bus answering the status request keeps the line busy for seconds:
// each module's status frame follows the previous one sooner than the 50 ms of
// silence the port needs to fall idle. A request waits through that (the bus
// stays online) and goes out once the line is quiet, rather than failing.
TEST_F(ComBusPortClockTest, ARequestWaitsThroughALongBusyLineAndGoesOutWhenItIsQuiet) {
    const std::vector<uint8_t> typeReply = linktest::Reply(std::vector<uint8_t>(16, 'A'));
    bus.SetResponder([&](const std::vector<uint8_t>& frame) {
        return frame.size() == 12 ? linktest::Marked(typeReply) : std::vector<uint8_t>{};
    });
    OpenPort();
    FallIdle();
    const std::vector<uint8_t> status =
        linktest::WithChecksum({0xDF, 0x02, 11, ';', 'a', '=', '1', '0', '0', '0', 0});
    // Each frame is distributed here, as the engine's distribution thread
    // would; the line counts as free 50 ms after it.
    auto injectStatus = [&] {
        bus.Inject(linktest::Marked(status));
        return linktest::Eventually([] { return FrameReceivedEvent().IsSet(); }) &&
               DistributeReceivedFrames(*port) == 1 &&
               linktest::WaitingUntil(linktest::kReceiveThread,
                                      [](int64_t d) { return d == platform::NowMs() + 50; }) >= 0;
    };
    ASSERT_TRUE(injectStatus());

    uint8_t reply[256] = {};
    auto result = Request("request", linktest::Request12(0x1000, 0x0802, 0x14), reply);
    // Twelve seconds of status frames, 40 ms apart.
    for (int elapsed = 0; elapsed < 12000; elapsed += 40) {
        clock.AdvanceMs(40);
        ASSERT_TRUE(injectStatus()) << elapsed;
    }
    EXPECT_EQ(bus.PcByteCount(), 0u) << "nothing is sent into a busy line";
    ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // Quiet: the line is free once the last frame's 50 ms have passed; the
    // request goes out and its reply comes.
    const uint32_t framesBefore = Stats().goodFrames;
    AdvanceTo(linktest::WaitingUntil(linktest::kReceiveThread));
    ASSERT_TRUE(linktest::Eventually([&] { return Stats().goodFrames == framesBefore + 2; }, 10000));
    Finish("request", result);
    EXPECT_EQ(result.get(), BUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 20), typeReply);
    EXPECT_EQ(log.Count("reason[Offline]"), 0) << log.Text();
}

TEST_F(ComBusPortClockTest, NetLoadAveragesFourPeriodsAndRestartsAfterResetStatistics) {
    OpenPort();
    // The first period has begun (with no bytes) before any come.
    ASSERT_EQ(linktest::WaitingUntil(linktest::kNetLoadThread), platform::NowMs() + 990);
    bus.Inject(std::vector<uint8_t>(760, 0xF5));  // no frames, only bytes
    ASSERT_TRUE(linktest::Eventually([&] { return Stats().bytesReceived == 760; }));
    NextLoadPeriod();
    EXPECT_EQ(Stats().loadPercent, 10u);
    // Three more periods keep the bytes in the history, the fourth lets them go.
    for (int period = 0; period < 3; ++period) {
        NextLoadPeriod();
        EXPECT_EQ(Stats().loadPercent, 10u) << period;
    }
    NextLoadPeriod();
    EXPECT_EQ(Stats().loadPercent, 0u);

    bus.Inject(std::vector<uint8_t>(760, 0xF5));
    ASSERT_TRUE(linktest::Eventually([&] { return Stats().bytesReceived == 1520; }));
    NextLoadPeriod();
    EXPECT_EQ(Stats().loadPercent, 10u);
    port->ResetStatistics();
    EXPECT_EQ(Stats().bytesReceived, 0u);
    bus.Inject(std::vector<uint8_t>(152, 0xF5));
    ASSERT_TRUE(linktest::Eventually([&] { return Stats().bytesReceived == 152; }));
    // The counter went backwards: the history restarts from the new count.
    NextLoadPeriod();
    EXPECT_EQ(Stats().loadPercent, 2u);
}

// The receive thread may be kept from running past a wait's end. A reply that
// reached the line meanwhile still came in time: it is taken, and the request
// does not time out.
TEST_F(ComBusPortClockTest, AReplyThatCameWhileTheReceiveThreadWasAwayIsTakenAfterItsWait) {
    auto gated = std::make_unique<GatedLine>(bus.TakeLine());
    GatedLine& line = *gated;
    auto owned = std::make_shared<std::unique_ptr<platform::SerialLine>>(std::move(gated));
    port = std::make_unique<CComBusPort>("COM1", ini.Path(),
                                         [owned](std::string*) { return std::move(*owned); });
    ASSERT_TRUE(port->Open());
    FallIdle();

    uint8_t reply[256] = {};
    auto result = Request("request", linktest::Request12(0x1000, 0x0802, 0x14), reply);
    // The request is on the line and the port waits for the reply.
    ASSERT_TRUE(linktest::Eventually(
        [&] { return port->CurrentRxState() == RX_MODULE_FRAME_DONE; }, 10000));
    line.Close();
    ASSERT_TRUE(line.WaitStopped());
    const std::vector<uint8_t> typeReply = linktest::Reply(std::vector<uint8_t>(16, 'A'));
    bus.Inject(linktest::Marked(typeReply));
    clock.AdvanceMs(200);  // well past the 50 ms reply wait
    line.Open();

    Finish("request", result);
    EXPECT_EQ(result.get(), BUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 20), typeReply);
}

// A longer reply wait is for a request waiting for its reply: after a
// module's own frame the line is free again after the usual 50 ms.
TEST_F(ComBusPortClockTest, ALongerReplyWaitHoldsOnlyForARequestThatWaitsForItsReply) {
    ComBusPortLimits limits;
    limits.replyMs = 1000;
    OpenPort(limits);
    FallIdle();
    const std::vector<uint8_t> status =
        linktest::WithChecksum({0xDF, 0x02, 11, ';', 'a', '=', '1', '0', '0', '0', 0});
    bus.Inject(linktest::Marked(status));
    ASSERT_TRUE(linktest::Eventually([&] { return port->CurrentRxState() == RX_MODULE_FRAME_DONE; }));
    const int64_t heard = platform::NowMs();
    EXPECT_EQ(linktest::WaitingUntil(linktest::kReceiveThread), heard + 50);
    AdvanceTo(heard + 50);
    EXPECT_TRUE(linktest::Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    ASSERT_EQ(DistributeReceivedFrames(*port), 1);

    uint8_t reply[256] = {};
    const int64_t sent = platform::NowMs();
    auto result = Request("request", linktest::Request12(0x1000, 0x0802, 0x14), reply);
    ASSERT_TRUE(linktest::Eventually([&] { return port->CurrentRxState() == RX_MODULE_FRAME_DONE; }));
    // After the request's echo the receive state waits the longer time.
    const auto replyWait = [&] {
        return linktest::WaitingUntil(linktest::kReceiveThread, [&](int64_t d) { return d == sent + 1000; });
    };
    ASSERT_EQ(replyWait(), sent + 1000);
    clock.AdvanceMs(900);
    EXPECT_EQ(replyWait(), sent + 1000) << "still waiting for the reply";
    EXPECT_EQ(port->CurrentRxState(), RX_MODULE_FRAME_DONE);
    AdvanceTo(sent + 1000);
    Finish("request", result);
    EXPECT_EQ(result.get(), BUS_TIMEOUT);
    EXPECT_EQ(platform::NowMs() - sent, 1001);
}

}  // namespace
