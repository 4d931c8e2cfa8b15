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
    // Moves the test clock in steps until pred holds; after each step the port's
    // threads get up to settleMs of real time to react before the next one.
    template <class Pred>
    bool AdvanceUntil(Pred pred, int64_t stepMs, int maxSteps, int64_t settleMs = 1) {
        for (int i = 0; i < maxSteps; ++i) {
            if (pred()) return true;
            clock.AdvanceMs(stepMs);
            if (linktest::Eventually(pred, settleMs)) return true;
        }
        return pred();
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
    // The port starts in its error state and takes nothing until it falls idle.
    ASSERT_TRUE(AdvanceUntil([&] { return port->CurrentRxState() == RX_IDLE; }, 100, 10));
    const std::vector<uint8_t> request = linktest::Request12(0x4000, 0x0802, 0x15);
    auto result = std::async(std::launch::async, [&] { return port->Transact(request.data(), nullptr); });
    ASSERT_TRUE(linktest::Eventually([&] { return Stats().goodFrames == 1; }, 20000));
    ASSERT_TRUE(AdvanceUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 1, 1000));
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

    const std::vector<uint8_t> request = linktest::Request12(0x1000, 0x0802, 0x14);
    const int64_t offlineAt = platform::NowMs();
    auto result =
        std::async(std::launch::async, [&] { return port->Transact(request.data(), nullptr); });
    ASSERT_TRUE(AdvanceUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 2,
        5000));
    EXPECT_EQ(result.get(), BUS_OFFLINE);
    EXPECT_LE(platform::NowMs() - offlineAt, 1200)
        << "within about a second: " << platform::NowMs() - offlineAt;
    EXPECT_EQ(log.Count("Net: f[son] while[allocating] reason[Offline]"), 1);

    const std::vector<uint8_t> reply = linktest::Reply({0x00, 0x01});
    auto replied =
        std::async(std::launch::async, [&] { return port->Transact(reply.data(), nullptr); });
    ASSERT_TRUE(AdvanceUntil(
        [&] { return replied.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10,
        2000));
    EXPECT_EQ(replied.get(), BUS_OFFLINE);
    EXPECT_EQ(log.Count("Net: f[sonnull] while[allocating] reason[Offline]"), 1);
    EXPECT_EQ(bus.PcByteCount(), 0u);

    // Plugged in again: the change alone brings the bus back.
    bus.SetCts(true);
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().busOnline == 1; }, 0, 1000));
}

// A reply to a module whose echo is lost while other modules keep the line
// busy: every byte restarts the idle bound and a garbled frame start (length
// byte 3) never completes, so only the transaction's own bound ends the wait,
// which otherwise holds distribution for as long as the line stays busy.
TEST_F(ComBusPortClockTest, AReplyWhoseEchoIsLostOnABusyLineEndsAtTheTransactionsBound) {
    OpenPort();
    ASSERT_TRUE(AdvanceUntil([&] { return port->CurrentRxState() == RX_IDLE; }, 100, 10));
    bus.SetEcho(false);
    bus.Inject({0x20, 0x01, 0x03});
    ASSERT_TRUE(linktest::Eventually([&] { return Stats().bytesReceived == 3; }, 5000));

    const std::vector<uint8_t> reply = linktest::Reply({0x00, 0x01});
    auto replied = std::async(std::launch::async, [&] { return port->Transact(reply.data(), nullptr); });
    ASSERT_TRUE(bus.WaitPcBytes(reply.size() + 1, 5000));
    const int64_t sentAt = platform::NowMs();
    const auto ready = [&] { return replied.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    uint32_t heard = 3;
    for (int step = 0; step < 400 && !ready(); ++step) {  // a byte every 20 ms, for 8 s at most
        bus.Inject({0x24});
        ASSERT_TRUE(linktest::Eventually([&] { return Stats().bytesReceived == heard + 1; }, 5000));
        ++heard;
        clock.AdvanceMs(20);
        linktest::Eventually(ready, 5);
    }
    ASSERT_TRUE(ready()) << "still waiting after " << platform::NowMs() - sentAt << " ms";
    EXPECT_EQ(replied.get(), BUS_TIMEOUT);
    const int64_t waited = platform::NowMs() - sentAt;
    EXPECT_GT(waited, ComBusPortLimits{}.transactMaxMs);
    EXPECT_LE(waited, ComBusPortLimits{}.transactMaxMs + 40);
    EXPECT_TRUE(linktest::Eventually([&] { return log.Count("to[0000] reason[TIMEOUT]") == 1; }));
}

// The engine's stop: a request waiting for the bus (here behind a received
// frame that nobody distributes any more) and one waiting for the port's
// transaction lock both end at once, without the clock moving, and every
// later request fails at once. Nothing reaches the line.
TEST_F(ComBusPortClockTest, StopRequestsEndsEveryWaitingRequestAndRefusesLaterOnes) {
    OpenPort();
    ASSERT_TRUE(AdvanceUntil([&] { return port->CurrentRxState() == RX_IDLE; }, 100, 10));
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
    ASSERT_TRUE(AdvanceUntil([&] { return port->CurrentRxState() == RX_IDLE; }, 100, 10));
    const int64_t goneAt = platform::NowMs();
    bus.Hangup();
    ASSERT_TRUE(linktest::Eventually([&] { return log.Count("the line is gone") == 1; }));
    EXPECT_EQ(Stats().busOnline, 1u);
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().busOnline == 0; }, 250, 40));
    EXPECT_GT(platform::NowMs() - goneAt, 4000);
    const std::vector<uint8_t> request = linktest::Request12(0x1000, 0x0802, 0x14);
    auto result = std::async(std::launch::async, [&] { return port->Transact(request.data(), nullptr); });
    ASSERT_TRUE(AdvanceUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10, 500));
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
    // The port starts in its error state and takes nothing until it falls idle.
    ASSERT_TRUE(AdvanceUntil([&] { return port->CurrentRxState() == RX_IDLE; }, 100, 10));
    const std::vector<uint8_t> status =
        linktest::WithChecksum({0xDF, 0x02, 11, ';', 'a', '=', '1', '0', '0', '0', 0});
    // Each frame is distributed here, as the engine's distribution thread would.
    auto injectStatus = [&] {
        bus.Inject(linktest::Marked(status));
        return linktest::Eventually([] { return FrameReceivedEvent().IsSet(); }) &&
               DistributeReceivedFrames(*port) == 1;
    };
    ASSERT_TRUE(injectStatus());

    const std::vector<uint8_t> request = linktest::Request12(0x1000, 0x0802, 0x14);
    uint8_t reply[256] = {};
    auto result = std::async(std::launch::async, [&] { return port->Transact(request.data(), reply); });
    // Twelve seconds of status frames, 40 ms apart.
    for (int elapsed = 0; elapsed < 12000; elapsed += 40) {
        clock.AdvanceMs(40);
        ASSERT_TRUE(injectStatus()) << elapsed;
    }
    EXPECT_EQ(bus.PcByteCount(), 0u) << "nothing is sent into a busy line";
    ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    ASSERT_TRUE(AdvanceUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10, 500));
    EXPECT_EQ(result.get(), BUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 20), typeReply);
    EXPECT_EQ(log.Count("reason[Offline]"), 0) << log.Text();
}

TEST_F(ComBusPortClockTest, NetLoadAveragesFourPeriodsAndRestartsAfterResetStatistics) {
    OpenPort();
    bus.Inject(std::vector<uint8_t>(760, 0xF5));  // no frames, only bytes
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().bytesReceived == 760; }, 0, 2000));
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().loadPercent == 10; }, 990, 4, 300));
    // Three more periods keep the bytes in the history, the fourth lets them go.
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().loadPercent == 0; }, 990, 8, 300));

    bus.Inject(std::vector<uint8_t>(760, 0xF5));
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().bytesReceived == 1520; }, 0, 2000));
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().loadPercent == 10; }, 990, 4, 300));
    port->ResetStatistics();
    EXPECT_EQ(Stats().bytesReceived, 0u);
    bus.Inject(std::vector<uint8_t>(152, 0xF5));
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().bytesReceived == 152; }, 0, 2000));
    // The counter went backwards: the history restarts from the new count.
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().loadPercent == 2; }, 990, 4, 300))
        << Stats().loadPercent;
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
    ASSERT_TRUE(AdvanceUntil([&] { return port->CurrentRxState() == RX_IDLE; }, 100, 10));

    const std::vector<uint8_t> request = linktest::Request12(0x1000, 0x0802, 0x14);
    uint8_t reply[256] = {};
    auto result = std::async(std::launch::async, [&] { return port->Transact(request.data(), reply); });
    // The request is on the line and the port waits for the reply.
    ASSERT_TRUE(linktest::Eventually(
        [&] { return port->CurrentRxState() == RX_MODULE_FRAME_DONE; }, 10000));
    line.Close();
    ASSERT_TRUE(line.WaitStopped());
    const std::vector<uint8_t> typeReply = linktest::Reply(std::vector<uint8_t>(16, 'A'));
    bus.Inject(linktest::Marked(typeReply));
    clock.AdvanceMs(200);  // well past the 50 ms reply wait
    line.Open();

    ASSERT_TRUE(AdvanceUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 1,
        5000));
    EXPECT_EQ(result.get(), BUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 20), typeReply);
}

// A longer reply wait is for a request waiting for its reply: after a
// module's own frame the line is free again after the usual 50 ms.
TEST_F(ComBusPortClockTest, ALongerReplyWaitHoldsOnlyForARequestThatWaitsForItsReply) {
    ComBusPortLimits limits;
    limits.replyMs = 1000;
    OpenPort(limits);
    ASSERT_TRUE(AdvanceUntil([&] { return port->CurrentRxState() == RX_IDLE; }, 100, 10));
    const std::vector<uint8_t> status =
        linktest::WithChecksum({0xDF, 0x02, 11, ';', 'a', '=', '1', '0', '0', '0', 0});
    bus.Inject(linktest::Marked(status));
    ASSERT_TRUE(linktest::Eventually([&] { return port->CurrentRxState() == RX_MODULE_FRAME_DONE; }));
    clock.AdvanceMs(51);
    EXPECT_TRUE(linktest::Eventually([&] { return port->CurrentRxState() == RX_IDLE; }));
    ASSERT_EQ(DistributeReceivedFrames(*port), 1);

    const std::vector<uint8_t> request = linktest::Request12(0x1000, 0x0802, 0x14);
    uint8_t reply[256] = {};
    const int64_t sent = platform::NowMs();
    auto result = std::async(std::launch::async, [&] { return port->Transact(request.data(), reply); });
    ASSERT_TRUE(linktest::Eventually([&] { return port->CurrentRxState() == RX_MODULE_FRAME_DONE; }));
    clock.AdvanceMs(900);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(port->CurrentRxState(), RX_MODULE_FRAME_DONE) << "still waiting for the reply";
    ASSERT_TRUE(AdvanceUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10, 500));
    EXPECT_EQ(result.get(), BUS_TIMEOUT);
    EXPECT_GE(platform::NowMs() - sent, 1000);
}

}  // namespace
