// The serial port's receive side: the thread that reads the line, follows CTS,
// drives the receive states and completes the waiting transaction, and the
// thread that computes the net load.

#include <poll.h>
#include <time.h>

#include <cstring>
#include <optional>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "engine/link/receive_timing.h"
#include "engineclient/bus_frame.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"

namespace engine {
namespace {

// Items read from the line at once: 256 bytes, as the device buffer holds.
constexpr size_t kReadChunk = 257;

}  // namespace

int64_t CComBusPort::GetStateWait(int state) {
    switch (state) {
        case RX_IDLE:
            return platform::kInfinite;
        case RX_SYNC:
        case RX_FRAME_START:
        case RX_MODULE_FRAME:
        case RX_PC_FRAME:
            return limits_.frameByteMs;
        case RX_MODULE_FRAME_DONE: {
            // A request whose echo this was waits for its reply (mask bit 0x01 clear).
            std::lock_guard lock(waitMutex_);
            return waiting_ && !(mask_ & 1) ? limits_.replyMs : 50;
        }
        case RX_PC_FRAME_DONE:
            return 10;
        case RX_PNP_BURST:
            return 60;
        case RX_PNP_DONE:
        case RX_ERROR:
            return 300;
        default:
            return 100;
    }
}

void CComBusPort::SetRxState(int state) {
    rxState_ = state;
    if (state == RX_IDLE) {
        rxLength_ = 0;
        sync_.Reset();
        idle_.Set();
        Complete(BUS_TIMEOUT);
        return;
    }
    idle_.Reset();
    if (state == RX_SYNC) {
        sync_.Set();
    } else {
        sync_.Reset();
    }
}

void CComBusPort::CommEventThread(std::stop_token) {
    platform::RaiseToRealtime();
    SetRxState(RX_ERROR);
    bool high;
    {
        std::lock_guard io(ioLock_);
        line_->TakeCtsChange(&high);
    }
    OnCtsChange(!lineGone_ && high);
    started_.Set();

    // A spell (receive_timing.h) stays shorter than the shortest wait after a
    // frame and than a quarter of the wait between a frame's bytes; the last
    // byte of a frame is waited for on its own, so a frame ends, and the waits
    // after it start, when it arrives. The line's pace counts on the process's
    // clock: under a test clock a paced line hands its bytes over on that clock.
    ReceiveTiming timing(line_->ByteNs(), std::min<int64_t>(8, limits_.frameByteMs / 4) * 1000,
                         platform::NowUs());
    std::vector<pollfd> fds;
    std::vector<int> ctsFds;
    std::vector<platform::LineRx> items;
    // Bytes a look past a state's deadline took that could not be placed in
    // time at once: held, not yet passed on, while the thread looks whether
    // the line is still delivering.
    struct {
        bool held = false;
        int64_t readUs = 0;
        size_t bytes = 0;
        int64_t deadlineUs = 0;
    } late;
    for (;;) {
        const bool testClock = platform::CurrentClock().IsFake();
        const int64_t wait = GetStateWait(rxState_);
        // The wait runs from the line's last event, not from whenever this
        // thread came round to it.
        const int64_t deadline = wait < 0 ? platform::kInfinite : timing.EventUs() + wait * 1000;
        const int64_t until = late.held ? timing.DeliveringUntil(late.readUs) : deadline;
        // Its slices below are its own: a test clock is told of the wait, and
        // of a spell's end, where the thread looks at the line again.
        const int64_t spellEnd = !late.held && timing.InSpell() ? timing.QuietUntil() : -1;
        std::optional<platform::FakeClockWaitNotice> notice;
        notice.emplace(platform::FakeClockWaitNotice::InUs{},
                       spellEnd >= 0 && (until < 0 || spellEnd < until) ? spellEnd : until);
        bool timedOut = false;
        bool lastLook = false;
        for (;;) {
            int ctsPollMs;
            {
                std::lock_guard io(ioLock_);
                ctsFds = line_->CtsFds();
                ctsPollMs = line_->CtsPollIntervalMs();
            }
            const int64_t now = platform::NowUs();
            // A spell never hides the line from the look at a deadline.
            const bool quiet = !late.held && timing.InSpell() && now < timing.QuietUntil() &&
                               (deadline < 0 || now < deadline);
            fds.clear();
            fds.push_back({commStop_.Fd(), POLLIN, 0});
            fds.push_back({lineGone_ || quiet ? -1 : line_->DataFd(), POLLIN, 0});
            for (int fd : ctsFds) fds.push_back({fd, POLLIN, 0});

            int64_t slice = -1;  // microseconds
            if (until >= 0) {
                int64_t left = until - now;
                if (left <= 0 && !late.held) {
                    // The deadline may have passed while this thread was not
                    // running: what the line holds by now is dated before the
                    // state times out, so it does so only after one look that
                    // finds nothing.
                    if (lastLook) {
                        timedOut = true;
                        break;
                    }
                    lastLook = true;
                }
                left = std::max<int64_t>(left, 0);
                // Under a test clock the deadline moves only when the test moves it.
                if (testClock) left = std::min<int64_t>(left, 2000);
                slice = left;
            }
            if (quiet) {
                const int64_t spell = timing.QuietUntil() - now;
                slice = slice < 0 ? spell : std::min(slice, spell);
            }
            if (ctsPollMs > 0)
                slice = slice < 0 ? ctsPollMs * 1000 : std::min<int64_t>(slice, ctsPollMs * 1000);

            timespec ts{static_cast<time_t>(slice / 1000000),
                        static_cast<long>(slice % 1000000) * 1000};
            const int r = ppoll(fds.data(), fds.size(), slice < 0 ? nullptr : &ts, nullptr);
            if (r < 0 && errno != EINTR) break;
            if (fds[0].revents) return;
            // A wait on the line that ran to the deadline and found nothing was
            // that look (a test clock's deadline is not what the wait ran to).
            if (r == 0 && !quiet && !late.held && !testClock && deadline >= 0 &&
                slice >= deadline - now)
                lastLook = true;

            bool event = false;
            bool ctsSignalled = ctsPollMs > 0;
            for (size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents) ctsSignalled = true;
            if (ctsSignalled) {
                bool changed;
                {
                    std::lock_guard io(ioLock_);
                    changed = line_->TakeCtsChange(&high);
                }
                if (changed) {
                    timing.OnCtsChange(platform::NowUs());
                    OnCtsChange(!lineGone_ && high);
                    event = true;
                }
            }
            const int64_t readUs = platform::NowUs();
            if (late.held) {
                // The bytes after the held ones are there, or the line was
                // quiet for a byte's time: the held ones are dated, and all
                // passed on. The first of those that came since was there no
                // later than their own time on the line before this read.
                const bool delivering = fds[1].revents != 0;
                if (!delivering && readUs < until) {
                    if (event) break;
                    continue;
                }
                const size_t more = delivering ? TakeAvailable(items) : 0;
                const int64_t nextUs =
                    more > 0 ? readUs - timing.BytesUs(static_cast<int64_t>(more) - 1) : -1;
                switch (timing.Date(late.readUs, late.bytes, late.deadlineUs, nextUs)) {
                    case ReceiveTiming::Lateness::InTime:
                        ++lateInTime_;
                        break;
                    case ReceiveTiming::Lateness::Undated:
                        ++lateUndated_;
                        break;
                    case ReceiveTiming::Lateness::Late:
                        ++lateLate_;
                        OnStateTimeout();
                        timing.Restart(late.deadlineUs);
                        break;
                }
                late.held = false;
                Feed(items);
                timing.OnRead(more > 0 ? readUs : late.readUs, late.bytes + more,
                              BytesBeforeLast());
                break;
            }
            // At the end of a spell the bytes are there to be taken, whatever
            // woke the thread: no second wait to be told so.
            const bool spellOver = timing.InSpell() && readUs >= timing.QuietUntil();
            if (fds[1].revents || spellOver) {
                items.clear();
                const size_t taken = TakeAvailable(items);
                if (deadline >= 0 && !timing.SurelyInTime(readUs, taken, deadline)) {
                    late = {true, readUs, taken, deadline};
                    break;
                }
                if (deadline >= 0 && readUs > deadline && taken > 0) ++lateInTime_;
                Feed(items);
                if (taken > 0 || fds[1].revents) {
                    timing.OnRead(readUs, taken, BytesBeforeLast());
                    event = true;
                } else {
                    timing.EndSpell();  // nothing yet: the line is waited for as usual
                    notice.reset();
                    notice.emplace(platform::FakeClockWaitNotice::InUs{}, until);
                }
            }
            if (event) break;
        }
        if (timedOut) {
            OnStateTimeout();
            // The next state's wait runs from the time-out, not from whenever
            // this thread came to it.
            timing.Restart(deadline);
        }
    }
}

int64_t CComBusPort::BytesBeforeLast() const {
    const int state = rxState_;
    if (state != RX_FRAME_START && state != RX_MODULE_FRAME && state != RX_PC_FRAME) return 0;
    const uint32_t length = rxLength_ & 0xFF;
    if (length == 0) return 0;
    // The length byte is the third: a frame has at least four, so the bytes up
    // to the third are never the last.
    if (length < 3) return 3 - length;
    const uint32_t total = rxBuffer_[BusFrame::kLength];
    // A length the frame has already passed ends it only by time-out.
    if (total <= length) return 0;
    return static_cast<int64_t>(total - length) - 1;
}

void CComBusPort::OnCtsChange(bool high) {
    lastCtsChangeMs_ = platform::NowMs();
    if (high) {
        busFree_.Set();
    } else {
        busFree_.Reset();
        // Inside a frame already: its bytes came ahead of the change.
        const uint32_t falls = ++ctsFalls_;
        if ((rxLength_ & 0xFF) != 0) ctsFallsRead_ = falls;
    }
}

size_t CComBusPort::ReadAvailable() {
    std::vector<platform::LineRx> items;
    const size_t taken = TakeAvailable(items);
    Feed(items);
    return taken;
}

size_t CComBusPort::TakeAvailable(std::vector<platform::LineRx>& items) {
    platform::LineRx chunk[kReadChunk];
    size_t taken = 0;
    for (;;) {
        size_t n;
        bool closed = false;
        bool drained;
        {
            std::lock_guard io(ioLock_);
            n = line_->Read(chunk, kReadChunk, &closed);
            drained = line_->ReadDrained();
        }
        if (closed) {
            if (!lineGone_.exchange(true)) {
                support::LogPrintfAsync('*', "Port [%s]: the line is gone", PortName().c_str());
                OnCtsChange(false);  // CTS low from now on
            }
            return taken;
        }
        if (n == 0) return taken;
        const int64_t now = platform::NowMs();
        // A silence as long as the status answers' wait ended every round
        // heard before it (these bytes are not yet fed).
        if (taken == 0 && now - lastByteMs_.load() >= limits_.statusAnswersMs)
            EndStatusRounds(statusRequestsHeard_.load());
        lastByteMs_ = now;
        uint32_t bytes = 0;
        for (size_t i = 0; i < n; ++i)
            if (chunk[i].kind != platform::LineRx::Kind::Break) ++bytes;
        bytesReceived_ += bytes;
        if (bytes > biggestChunk_) biggestChunk_ = bytes;
        if (bytes > periodChunk_) periodChunk_ = bytes;
        taken += bytes;
        items.insert(items.end(), chunk, chunk + n);
        // A read that took all there was needs no second one to find nothing.
        if (drained) return taken;
    }
}

void CComBusPort::Feed(const std::vector<platform::LineRx>& items) {
    for (const platform::LineRx& item : items) {
        switch (item.kind) {
            case platform::LineRx::Kind::Data:
                ReceiveStep(item.byte);
                break;
            case platform::LineRx::Kind::FramingError:
                OnFramingError();
                break;
            case platform::LineRx::Kind::Break:
                break;  // a break is no framing error of a byte
        }
    }
}

void CComBusPort::ReceiveStep(uint8_t byte) {
    if ((rxLength_ & 0xFF) == 0) {
        if (byte == 0xFF) {
            SetRxState(RX_SYNC);
            // Keep-allocation: every 0xFF heard, our own echo included, gets
            // one back, so the line carries an unbroken 0xFF fill that keeps
            // the modules off it until the reply clears the flag.
            AnswerSync();
        } else if (byte == 0xFE) {
            SetRxState(RX_PNP_BURST);
        } else if (byte < 0xF0) {
            SetRxState(RX_FRAME_START);
        }
    }
    switch (rxState_) {
        case RX_FRAME_START:
        case RX_MODULE_FRAME:
        case RX_PC_FRAME:
            AccumulateFrameByte(byte);
            break;
        case RX_PNP_BURST:
            CollectBurstByte(byte);
            break;
        default:
            break;
    }
}

void CComBusPort::AccumulateFrameByte(uint8_t byte) {
    const uint32_t at = rxLength_ & 0xFF;
    rxBuffer_[at] = byte;
    const uint32_t length = (at + 1) & 0xFF;
    rxLength_ = length;
    if (length == 0) {
        // The 8-bit counter wrapped: no frame announced this many bytes. What came
        // is no frame but a cut one, and a PIN in it does not stay behind.
        received_.NoteCutFrame(rxBuffer_, kReceiveBufferSize - 1);
        ClearPin(rxBuffer_);
        return;
    }
    if (length == 2) {
        ctsFallsRead_ = ctsFalls_.load();
        const uint16_t address = BusFrame::Address(rxBuffer_);
        // A module's question counts from here: a reply about to go would
        // reach its module once it has sent the rest.
        if (address != ADDRESS_REPLY && IsKeepAllocationMapped(address)) received_.NoteFrameStart(rxBuffer_);
        SetRxState(address != ADDRESS_REPLY ? RX_MODULE_FRAME : RX_PC_FRAME);
        return;
    }
    if (length <= 3 || length != rxBuffer_[BusFrame::kLength]) return;
    if (VerifyFrameChecksum(rxBuffer_)) {
        ++goodFrames_;
        if (BusFrame::Address(rxBuffer_) != ADDRESS_REPLY) {
            // Before the request's own completion: its sender finds the round
            // open. The modules answer a status request, and a text poll's
            // module its poll, on their own after the echo.
            if (BusFrame::Address(rxBuffer_) == ADDRESS_STATUS_REQUEST || BusFrame::IsTextPoll(rxBuffer_))
                ++statusRequestsHeard_;
            SetRxState(RX_MODULE_FRAME_DONE);
            Complete(1);
            received_.Publish(rxBuffer_);
        } else {
            SetRxState(RX_PC_FRAME_DONE);
            Complete(2);
        }
    } else {
        ++checksumErrors_;
        received_.NoteCutFrame(rxBuffer_, length);
        support::LogDumpObject("CS", *this);
        SetRxState(RX_ERROR);
        Complete(BUS_CS);
    }
    EndFrame();
    NotifyStatistics();
}

void CComBusPort::EndFrame() {
    ctsFallsRead_ = ctsFalls_.load();
    rxLength_ = 0;
    // A PIN stays in the receive buffer no longer than the frame is in use.
    ClearPin(rxBuffer_);
}

void CComBusPort::OnFramingError() {
    ++framingErrors_;
    // A byte garbled on the line may be a frame's first: its sender may wait.
    received_.NoteCutFrame(rxBuffer_, rxLength_ & 0xFF);
    support::LogDumpObject("FR", *this);
    EndFrame();
    SetRxState(RX_ERROR);
    Complete(BUS_FR);
    NotifyStatistics();
}

void CComBusPort::OnStateTimeout() {
    switch (rxState_) {
        case RX_SYNC:
        case RX_FRAME_START:
        case RX_MODULE_FRAME:
        case RX_PC_FRAME:
            if ((rxLength_ & 0xFF) != 0) {
                received_.NoteCutFrame(rxBuffer_, rxLength_ & 0xFF);
                support::LogDumpObject("TO", *this);
                ++timeouts_;
                EndFrame();
                NotifyStatistics();
            }
            SetRxState(RX_ERROR);
            Complete(BUS_DELTATIMEOUT);
            break;
        case RX_PNP_BURST:
            rxLength_ = 0;
            // The modules that dropped CTS for the burst have been heard.
            ctsFallsRead_ = ctsFalls_.load();
            SetRxState(RX_PNP_DONE);
            pnpKeeper_.Set();
            break;
        default:
            SetRxState(RX_IDLE);
            break;
    }
}

void CComBusPort::NetLoadThread() {
    uint32_t h1 = 0, h2 = 0, h3 = 0, previous = 0;
    for (;;) {
        const uint32_t c = bytesReceived_;
        uint32_t d;
        if (c < previous) {
            h1 = h2 = h3 = 0;  // the counters were reset
            d = c;
        } else {
            d = c - previous;
        }
        loadPercent_ = (d + h1 + h2 + h3) / 76;
        NotifyStatistics();
        periodChunk_ = 0;
        if (stop_.Wait(990)) return;
        h3 = h2;
        h2 = h1;
        h1 = d;
        previous = c;
    }
}

}  // namespace engine
