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
constexpr int64_t kUsNs = 1000;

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
        {
            std::lock_guard lock(writesMutex_);
            for (size_t i = 0; i < count; ++i) written_.push_back({platform::NowUs(), data[i]});
        }
        return inner_->Write(data, count, timeoutMs);
    }
    // A byte the port wrote, and the microsecond of the test clock it wrote it
    // at (on the writing thread: the receive thread's answers in its step).
    struct Written {
        int64_t atUs;
        uint8_t byte;
    };
    std::vector<Written> Writes() const {
        std::lock_guard lock(writesMutex_);
        return written_;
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
    // Until the thread waits at the gate or pred holds (pred changes with no
    // word to the gate: it is looked at again every few milliseconds).
    template <class Pred>
    bool WaitAtGate(Pred pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::unique_lock lock(mutex_);
        for (;;) {
            if (waiting_ > 0) return true;
            lock.unlock();
            const bool held = pred();
            lock.lock();
            // The thread may have come to the gate meanwhile.
            if (held || waiting_ > 0) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            changed_.wait_for(lock, std::chrono::milliseconds(2));
        }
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
    mutable std::mutex writesMutex_;
    std::vector<Written> written_;
};

// A byte of a frame and when the line hands it over.
struct Paced {
    int64_t atNs;
    uint8_t byte;
};

// A frame's bytes at the line's pace, the first `before` of them ending at
// endUs, the rest after `silenceUs` more.
std::vector<Paced> WithSilence(const std::vector<uint8_t>& frame, size_t before, int64_t endUs,
                               int64_t silenceUs) {
    std::vector<Paced> out;
    const int64_t lastBefore = endUs * kUsNs;
    for (size_t i = 0; i < frame.size(); ++i) {
        const auto k = static_cast<int64_t>(i);
        const auto b = static_cast<int64_t>(before);
        const int64_t at = i < before ? lastBefore - (b - 1 - k) * kByteNs
                                      : lastBefore + silenceUs * kUsNs + (k - b) * kByteNs;
        out.push_back({at, frame[i]});
    }
    return out;
}

// The microsecond of the test clock the line hands a byte over at.
int64_t StepOf(int64_t atNs) {
    return (atNs + kUsNs - 1) / kUsNs;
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
    // The clock moves to the next moment that matters (a millisecond at most:
    // a byte due on the line, the receive thread's deadline or the end of its
    // spell, where it looks at the line again) and the line hands
    // over what is due by then, both before the receive thread looks again;
    // true once it has gone round three times since (the look at a deadline,
    // the time-out, the next wait), or waits for the line alone with nothing
    // left on it.
    bool Step(int64_t ms = 1) { return Move(ms * 1000, false); }
    // The receive thread is not run from now until untilUs; the line hands
    // over what came meanwhile at once.
    bool Hold(int64_t untilUs) { return Move(untilUs - platform::NowUs(), true); }
    bool Move(int64_t byUs, bool held) {
        const auto idle = [&] { return port->CurrentRxState() == RX_IDLE && line->Unread() == 0; };
        line->CloseGate();
        // (A wait for the line alone has no round to finish.)
        const bool atGate = line->WaitAtGate(idle);
        const int64_t now = platform::NowUs();
        int64_t to = now + byUs;
        if (!held) {
            if (!due.empty()) to = std::min(to, StepOf(due.begin()->first));
            for (const platform::FakeClockWait& w : platform::FakeClockWaits())
                if (w.thread == linktest::kReceiveThread && w.deadlineUs > now)
                    to = std::min(to, w.deadlineUs);
        }
        clock.AdvanceUs(to - now);
        std::vector<uint8_t> raw;
        while (!due.empty() && due.begin()->first <= to * kUsNs) {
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
    // Steps until pred holds; the microsecond it first held on, or -1.
    template <class Pred>
    int64_t StepUntil(Pred pred, int64_t ms = 1, int steps = 600) {
        for (int i = 0; i < steps; ++i) {
            if (!Step(ms)) return -1;
            if (pred()) return platform::NowUs();
        }
        return -1;
    }
    // The moment the receive thread's current wait runs to, -1 when it is not
    // seen waiting.
    int64_t ReceiveDeadlineUs() {
        const int64_t ms = platform::test::WaitingUntil(
            linktest::kReceiveThread, [](int64_t) { return true; }, 10000);
        if (ms < 0) return -1;
        for (const platform::FakeClockWait& w : platform::FakeClockWaits())
            if (w.thread == linktest::kReceiveThread) return w.deadlineUs;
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

// A module's 60-byte reply to a request, on the test clock to the
// microsecond. The reply's first byte may come up to 50 ms after the echo of
// the request; a silence inside it of more than 50 ms ends it in
// BUS_DELTATIMEOUT 50 ms after the byte before the silence, whatever the
// receive thread's spells; a shorter one leaves the reply whole, complete
// when its last byte comes. So does a reply an adapter hands over in one
// bunch. A receive thread that was not run at the deadline and finds the
// line delivering again dates what it finds by the line's pace; bytes it
// cannot date count as in time.
TEST_F(ComBusReceiveTest, AReplysWaitsRunToTheMicrosecondFromTheLastByte) {
    std::vector<uint8_t> content(56);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>('A' + i % 26);
    const std::vector<uint8_t> reply = linktest::Reply(content);
    ASSERT_EQ(reply.size(), 60u);
    constexpr int64_t kByteUs = kByteNs / kUsNs;

    // What the line carries after the echo (dated echoUs), and when the
    // receive thread is not run.
    struct Script {
        std::vector<Paced> bytes;
        size_t before = 22;       // the byte before the silence is the one before this
        int64_t holdFromUs = -1;  // after the byte before the silence
        int64_t holdUntilUs = -1;
    };
    const auto silence = [&](int64_t silenceUs, size_t before = 22) {
        return [&reply, silenceUs, before](int64_t echoUs) {
            return Script{
                WithSilence(reply, before, echoUs + 5000 + static_cast<int64_t>(before) * kByteUs,
                            silenceUs),
                before};
        };
    };
    const auto answer = [&](int64_t afterEchoUs) {
        return [&reply, afterEchoUs](int64_t echoUs) {
            return Script{WithSilence(reply, 0, echoUs + afterEchoUs, 0)};
        };
    };
    const auto held = [&](int64_t silenceUs, size_t before) {
        return [&reply, silenceUs, before](int64_t echoUs) {
            return Script{WithSilence(reply, before, echoUs + 40000, silenceUs), before, 45000,
                          55000};
        };
    };
    // An adapter hands the first 51 bytes over in one bunch 3 ms after the
    // 51st was on the line, what came meanwhile a millisecond later and the
    // rest as it comes.
    const auto bunched = [&reply](int64_t echoUs) {
        std::vector<Paced> out = WithSilence(reply, reply.size(), echoUs + 40000, 0);
        const int64_t handedAt = out[50].atNs + 3000 * kUsNs;
        for (size_t i = 0; i < out.size(); ++i)
            out[i].atNs = i <= 50 ? handedAt : std::max(out[i].atNs, handedAt + 1000 * kUsNs);
        return Script{out};
    };
    enum class Ends { WithLastByte, AfterSilence, AfterEcho, WithNextByte, AByteAfterHold };
    struct Case {
        const char* what;
        std::function<Script(int64_t echoUs)> script;
        int result;
        Ends ends;
        CComBusPort::LateLooks late;  // the looks past a deadline it adds
    };
    const Case cases[] = {
        {"an answer 49.0 ms after the echo", answer(49000), BUS_OK, Ends::WithLastByte, {}},
        {"an answer 49.6 ms after the echo", answer(49600), BUS_OK, Ends::WithLastByte, {}},
        {"an answer 49.9 ms after the echo", answer(49900), BUS_OK, Ends::WithLastByte, {}},
        {"an answer 50.1 ms after the echo", answer(50100), BUS_TIMEOUT, Ends::AfterEcho, {}},
        {"a silence of 45 ms", silence(45000), BUS_OK, Ends::WithLastByte, {}},
        {"a silence of 49 ms", silence(49000), BUS_OK, Ends::WithLastByte, {}},
        {"a silence of 50.1 ms", silence(50100), BUS_DELTATIMEOUT, Ends::AfterSilence, {}},
        {"a silence of 51 ms", silence(51000), BUS_DELTATIMEOUT, Ends::AfterSilence, {}},
        {"a silence of 55 ms", silence(55000), BUS_DELTATIMEOUT, Ends::AfterSilence, {}},
        {"a silence of 60 ms", silence(60000), BUS_DELTATIMEOUT, Ends::AfterSilence, {}},
        {"bytes handed over in one bunch", bunched, BUS_OK, Ends::WithLastByte, {}},
        {"not run from 45 to 55 ms into a silence of 52 ms",
         held(52000, 22),
         BUS_DELTATIMEOUT,
         Ends::WithNextByte,
         {0, 1, 0}},
        {"not run from 45 to 55 ms, the last 6 bytes after 49 ms",
         held(49000, 54),
         BUS_OK,
         Ends::AByteAfterHold,
         {0, 0, 1}},
    };
    const std::vector<uint8_t> request = linktest::Request12(0x4000, 0x0802, 0x15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t answered[256] = {};
        // Counted before the request starts: its thread allocates the line
        // real-time and may have the sync and the frame out before this one
        // runs again.
        const size_t sent = bus.PcByteCount();
        auto result =
            linktest::OnThread("request", [&] { return port->Transact(request.data(), answered); });
        // A row that fails ends its request, which waits on the test clock.
        bool finished = false;
        const auto stop = [&](CComBusPort* p) {
            if (!finished) p->StopRequests();
        };
        const std::unique_ptr<CComBusPort, decltype(stop)> guard(port.get(), stop);
        // The request is on the line and its echo heard: the port waits for
        // the reply, 50 ms from the echo.
        ASSERT_TRUE(bus.WaitPcBytes(sent + 1, 10000));
        ASSERT_GE(StepUntil([&] { return port->CurrentRxState() == RX_MODULE_FRAME_DONE; }), 0);
        const int64_t echoUs = ReceiveDeadlineUs() - 50000;
        const BusStatistics before = Stats();
        const CComBusPort::LateLooks lateBefore = port->GetLateLooks();
        const Script script = c.script(echoUs);
        HandOver(script.bytes);
        const int64_t silenceFrom = StepOf(script.bytes[script.before - 1].atNs);
        const auto over = [&] {
            const BusStatistics s = Stats();
            return s.goodFrames != before.goodFrames || s.timeouts != before.timeouts ||
                   port->CurrentRxState() == RX_IDLE;
        };
        if (script.holdFromUs >= 0) {
            ASSERT_GE(
                StepUntil([&] { return platform::NowUs() >= silenceFrom + script.holdFromUs; }), 0);
            ASSERT_TRUE(Hold(silenceFrom + script.holdUntilUs));
        }
        const int64_t ended = over() ? platform::NowUs() : StepUntil(over);
        ASSERT_GE(ended, 0);
        switch (c.ends) {
            case Ends::WithLastByte:
                EXPECT_EQ(ended, StepOf(script.bytes.back().atNs))
                    << "complete when its last byte comes";
                break;
            case Ends::AfterSilence:
                // The byte before the silence is dated by the line's pace after
                // a spell that the thread ended between two bytes.
                EXPECT_NEAR(ended, silenceFrom + 50000, 1)
                    << "50 ms after the byte before the silence";
                break;
            case Ends::AfterEcho:
                EXPECT_EQ(ended, echoUs + 50000) << "50 ms after the echo";
                break;
            case Ends::WithNextByte:
                EXPECT_EQ(ended, StepOf(script.bytes[script.before + 6].atNs))
                    << "when the line is seen still delivering";
                break;
            case Ends::AByteAfterHold:
                EXPECT_EQ(ended, silenceFrom + script.holdUntilUs + kByteUs)
                    << "once the line was quiet for a byte's time";
                break;
        }
        EXPECT_EQ(Stats().timeouts, before.timeouts + (c.result == BUS_DELTATIMEOUT ? 1 : 0));
        const CComBusPort::LateLooks late = port->GetLateLooks();
        EXPECT_EQ(late.inTime - lateBefore.inTime, c.late.inTime);
        EXPECT_EQ(late.late - lateBefore.late, c.late.late);
        EXPECT_EQ(late.undated - lateBefore.undated, c.late.undated);
        ASSERT_GE(StepUntil([&] {
                      return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                  }),
                  0);
        finished = true;
        EXPECT_EQ(result.get(), c.result);
        if (c.result == BUS_OK) {
            EXPECT_EQ(std::vector<uint8_t>(answered, answered + 60), reply);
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
        const size_t written = line->Writes().size();
        const std::vector<uint8_t> cut(frame.begin(), frame.begin() + c.before);
        std::vector<Paced> bytes = WithSilence(cut, c.before, platform::NowUs() + 30000, 0);
        // The sync comes one byte time after the frame's last byte, or after
        // the silence.
        const int64_t syncAt = bytes.back().atNs + (c.whole ? kByteNs : c.silenceMs * 1000 * kUsNs);
        bytes.push_back({syncAt, 0xFF});
        HandOver(bytes);
        // The answer's moment is where the port writes it, not where the
        // scripted bus's own reader comes to count it.
        ASSERT_GE(StepUntil([&] { return line->Writes().size() > written; }), 0);
        const auto writes = line->Writes();
        EXPECT_EQ(writes[written].atUs, StepOf(syncAt));
        EXPECT_EQ(writes[written].byte, 0xFF);
        ASSERT_TRUE(bus.WaitPcBytes(sent + 1, 5000));
        EXPECT_EQ(bus.PcBytes().back(), 0xFF);
        EXPECT_EQ(Stats().goodFrames, before.goodFrames + (c.whole ? 1 : 0));
        EXPECT_EQ(Stats().timeouts, before.timeouts + (c.whole ? 0 : 1));
        ASSERT_GE(StepUntil([&] { return port->CurrentRxState() == RX_IDLE; }, 10), 0);
        EXPECT_EQ(line->Writes().size(), written + 1) << "one answer";
        EXPECT_TRUE(bus.WaitPcBytes(sent + 1, 5000));
        EXPECT_EQ(bus.PcByteCount(), sent + 1) << "one answer on the line";
        DistributeReceivedFrames(*port);
    }
}

}  // namespace
