// The receive states' timing on a line with a pace of its own (a terminal at
// 19200 baud), on the test clock: the receive thread leaves such a line out
// of its wait inside a frame and takes the bytes together, and the states'
// waits must still run from each byte's arrival.

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "engine/link/com_bus_port.h"
#include "link_test_support.h"
#include "platform/serial/tty_line.h"
#include "platform/time/clock.h"

namespace {

using namespace engine;

constexpr int64_t kByteNs = platform::TtyLine::kByteNs;
constexpr int64_t kMsNs = 1000000;

// The scripted bus's line with a terminal's pace; the test hands its bytes
// over at moments of the test clock. The receive thread asks for the CTS
// descriptors each time it goes round to poll again: there it is counted, so
// that a test knows it has seen a move of the clock, and there a closed gate
// holds it while the test moves the clock and hands bytes over together.
class PacedLine final : public platform::SerialLine {
public:
    explicit PacedLine(std::unique_ptr<platform::SerialLine> inner) : inner_(std::move(inner)) {}

    int DataFd() const override { return inner_->DataFd(); }
    size_t Read(platform::LineRx* out, size_t max, bool* closed) override {
        const size_t n = inner_->Read(out, max, closed);
        drained_ = inner_->ReadDrained();
        return n;
    }
    int64_t ByteNs() const override { return kByteNs; }
    bool Write(const uint8_t* data, size_t count, int64_t timeoutMs) override {
        return inner_->Write(data, count, timeoutMs);
    }
    std::vector<int> CtsFds() const override {
        std::unique_lock lock(mutex_);
        ++rounds_;
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
        return inner_->CtsFds();
    }
    uint64_t Rounds() const { return rounds_; }
    void CloseGate() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    // Until the thread waits at the gate or pred holds.
    template <class Pred>
    bool WaitAtGate(Pred pred) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            if (waiting_ > 0) return true;
            lock.unlock();
            const bool held = pred();
            lock.lock();
            return held;
        });
    }
    void OpenGate() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    size_t Unread() const {
        int n = 0;
        return ioctl(DataFd(), FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
    }

protected:
    bool ReadCts() override { return inner_->IsCtsHigh(); }

private:
    std::unique_ptr<platform::SerialLine> inner_;
    mutable std::atomic<uint64_t> rounds_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = true;
    mutable int waiting_ = 0;
};

// A byte of a frame and when the line hands it over.
struct Paced {
    int64_t atNs;
    uint8_t byte;
};

// A frame's bytes at the line's pace, the first `before` of them ending on a
// whole millisecond of the test clock at endMs (so that a silence after them
// is exact), the rest after `silenceMs` more.
std::vector<Paced> WithSilence(const std::vector<uint8_t>& frame, size_t before, int64_t endMs,
                               int64_t silenceMs) {
    std::vector<Paced> out;
    const int64_t lastBefore = endMs * kMsNs;
    for (size_t i = 0; i < frame.size(); ++i) {
        const auto k = static_cast<int64_t>(i);
        const auto b = static_cast<int64_t>(before);
        const int64_t at = i < before ? lastBefore - (b - 1 - k) * kByteNs
                                      : lastBefore + silenceMs * kMsNs + (k - b) * kByteNs;
        out.push_back({at, frame[i]});
    }
    return out;
}

int64_t StepOf(int64_t atNs) {
    return (atNs + kMsNs - 1) / kMsNs;
}

class ComBusReceiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameReceivedEvent().Reset();
        auto paced = std::make_unique<PacedLine>(bus.TakeLine());
        line = paced.get();
        auto owned = std::make_shared<std::unique_ptr<platform::SerialLine>>(std::move(paced));
        port = std::make_unique<CComBusPort>("COM1", ini.Path(),
                                             [owned](std::string*) { return std::move(*owned); });
        ASSERT_TRUE(port->Open());
        ASSERT_TRUE(linktest::FallIdle(clock, *port));
    }
    void TearDown() override {
        port->Close();
        FrameReceivedEvent().Reset();
    }

    BusStatistics Stats() {
        BusStatistics s{};
        port->GetStatistics(&s);
        return s;
    }
    void HandOver(const std::vector<Paced>& bytes) {
        for (const Paced& p : bytes) due.emplace(p.atNs, p.byte);
    }
    // The clock moves a millisecond and the line hands over what is due by
    // then, both before the receive thread looks again; true once it has gone
    // round three times since (the look at a deadline, the time-out, the next
    // wait), or waits for the line alone with nothing left on it.
    bool Step(int64_t ms = 1) {
        const auto idle = [&] { return port->CurrentRxState() == RX_IDLE && line->Unread() == 0; };
        line->CloseGate();
        // (A wait for the line alone has no round to finish.)
        const bool atGate = line->WaitAtGate(idle);
        clock.AdvanceMs(ms);
        std::vector<uint8_t> raw;
        while (!due.empty() && due.begin()->first <= platform::NowMs() * kMsNs) {
            raw.push_back(due.begin()->second);
            due.erase(due.begin());
        }
        if (!raw.empty()) bus.Inject(linktest::Marked(raw));
        const uint64_t seen = line->Rounds();
        line->OpenGate();
        if (!atGate) return false;
        return linktest::Eventually(
            [&] { return line->Rounds() >= seen + 3 || (raw.empty() && idle()); }, 10000);
    }
    // Steps until pred holds; the step it first held on, or -1.
    template <class Pred>
    int64_t StepUntil(Pred pred, int64_t ms = 1, int steps = 400) {
        for (int i = 0; i < steps; ++i) {
            if (!Step(ms)) return -1;
            if (pred()) return platform::NowMs();
        }
        return -1;
    }

    platform::ScopedClockOverride clock{1000};
    linktest::CapturedLog log;
    linktest::TempIni ini;
    linktest::ScriptedBus bus;
    PacedLine* line = nullptr;
    std::unique_ptr<CComBusPort> port;
    std::multimap<int64_t, uint8_t> due;
};

// A module's 60-byte reply that stops after its 22nd byte: a silence of more
// than 50 ms ends it in BUS_DELTATIMEOUT 50 ms after that byte, whatever the
// receive thread's spells; a shorter one leaves the reply whole, complete when
// its last byte comes. So does a reply an adapter hands over in one bunch.
TEST_F(ComBusReceiveTest, AReplysSilenceEndsItAfter50MsFromItsLastByte) {
    std::vector<uint8_t> content(56);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>('A' + i % 26);
    const std::vector<uint8_t> reply = linktest::Reply(content);
    ASSERT_EQ(reply.size(), 60u);
    const auto paced = [&](int64_t silenceMs) {
        return [&reply, silenceMs](int64_t nowMs) {
            return WithSilence(reply, 22, nowMs + 14, silenceMs);
        };
    };
    // An adapter hands the first 51 bytes over in one bunch 3 ms after the
    // 51st was on the line, what came meanwhile a millisecond later and the
    // rest as it comes.
    const auto bunched = [&reply](int64_t nowMs) {
        std::vector<Paced> out = WithSilence(reply, reply.size(), nowMs + 40, 0);
        const int64_t handedAt = out[50].atNs + 3 * kMsNs;
        for (size_t i = 0; i < out.size(); ++i)
            out[i].atNs = i <= 50 ? handedAt : std::max(out[i].atNs, handedAt + kMsNs);
        return out;
    };
    struct Case {
        const char* what;
        std::function<std::vector<Paced>(int64_t nowMs)> bytes;
        int result;
    };
    const Case cases[] = {
        {"a silence of 45 ms", paced(45), BUS_OK},
        {"a silence of 49 ms", paced(49), BUS_OK},
        {"a silence of 51 ms", paced(51), BUS_DELTATIMEOUT},
        {"a silence of 55 ms", paced(55), BUS_DELTATIMEOUT},
        {"a silence of 60 ms", paced(60), BUS_DELTATIMEOUT},
        {"bytes handed over in one bunch", bunched, BUS_OK},
    };
    const std::vector<uint8_t> request = linktest::Request12(0x4000, 0x0802, 0x15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t answer[256] = {};
        auto result =
            linktest::OnThread("request", [&] { return port->Transact(request.data(), answer); });
        // A row that fails ends its request, which waits on the test clock.
        bool finished = false;
        const auto stop = [&](CComBusPort* p) {
            if (!finished) p->StopRequests();
        };
        const std::unique_ptr<CComBusPort, decltype(stop)> guard(port.get(), stop);
        // The request is on the line and its echo heard: the port waits for the reply.
        const size_t sent = bus.PcByteCount();
        ASSERT_TRUE(bus.WaitPcBytes(sent + 1, 10000));
        ASSERT_GE(StepUntil([&] { return port->CurrentRxState() == RX_MODULE_FRAME_DONE; }), 0);
        const BusStatistics before = Stats();
        const std::vector<Paced> bytes = c.bytes(platform::NowMs());
        HandOver(bytes);
        const int64_t ended = StepUntil([&] {
            const BusStatistics s = Stats();
            return s.goodFrames != before.goodFrames || s.timeouts != before.timeouts;
        });
        ASSERT_GE(ended, 0);
        if (c.result == BUS_OK) {
            EXPECT_EQ(ended, StepOf(bytes.back().atNs)) << "complete when its last byte comes";
        } else {
            EXPECT_EQ(ended, StepOf(bytes[21].atNs) + 50)
                << "50 ms after the byte before the silence";
            EXPECT_EQ(Stats().timeouts, before.timeouts + 1);
        }
        ASSERT_GE(StepUntil([&] {
                      return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                  }),
                  0);
        finished = true;
        EXPECT_EQ(result.get(), c.result);
        if (c.result == BUS_OK) {
            EXPECT_EQ(std::vector<uint8_t>(answer, answer + 60), reply);
        }
        // What is left of the reply goes by; the line falls idle, and the
        // request's echo (a frame to a module) is distributed.
        due.clear();
        ASSERT_GE(
            StepUntil([&] { return port->CurrentRxState() == RX_IDLE && line->Unread() == 0; }, 10),
            0);
        EXPECT_EQ(DistributeReceivedFrames(*port), 1);
    }
}

// Keep-allocation: a 0xFF that follows a frame is another station's sync and
// is answered with one 0xFF at once, whether the frame ended whole just before
// it or stopped more than 50 ms before it; it never joins the frame.
TEST_F(ComBusReceiveTest, ASyncAfterAFrameIsAnsweredAtOnceWithKeepAllocationOn) {
    bus.SetEcho(false);  // every byte the port sends is one it answers with
    port->SetKeepAllocation(true);
    ASSERT_TRUE(bus.WaitPcBytes(1, 5000));
    std::vector<uint8_t> frame(60, 0x31);
    frame[0] = 0x40;
    frame[1] = 0x00;
    frame[2] = 60;
    frame = linktest::WithChecksum(frame);
    struct Case {
        const char* what;
        size_t before;
        int64_t silenceMs;
        bool whole;
    };
    const Case cases[] = {
        {"a whole frame", frame.size(), 0, true},
        {"a frame stopped for 51 ms", 22, 51, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BusStatistics before = Stats();
        const size_t sent = bus.PcByteCount();
        const std::vector<uint8_t> cut(frame.begin(), frame.begin() + c.before);
        std::vector<Paced> bytes = WithSilence(cut, c.before, platform::NowMs() + 30, 0);
        // The sync comes one byte time after the frame's last byte, or after
        // the silence.
        const int64_t syncAt = bytes.back().atNs + (c.whole ? kByteNs : c.silenceMs * kMsNs);
        bytes.push_back({syncAt, 0xFF});
        HandOver(bytes);
        const int64_t answered = StepUntil([&] { return bus.PcByteCount() > sent; });
        EXPECT_EQ(answered, StepOf(syncAt));
        ASSERT_TRUE(bus.WaitPcBytes(sent + 1, 5000));
        EXPECT_EQ(bus.PcBytes().back(), 0xFF);
        EXPECT_EQ(Stats().goodFrames, before.goodFrames + (c.whole ? 1 : 0));
        EXPECT_EQ(Stats().timeouts, before.timeouts + (c.whole ? 0 : 1));
        ASSERT_GE(StepUntil([&] { return port->CurrentRxState() == RX_IDLE; }, 10), 0);
        EXPECT_EQ(bus.PcByteCount(), sent + 1) << "one answer";
        DistributeReceivedFrames(*port);
    }
}

}  // namespace
