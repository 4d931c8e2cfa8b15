#include "engine/link/com_bus_port.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/link/frame_distribution.h"
#include "engineclient/bus_frame.h"
#include "platform/serial/port_map.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"

namespace engine {
namespace {

// Real-time scheduling for the duration of a bus allocation, then back to what
// the thread had.
class ScopedRealtime {
public:
    ScopedRealtime() {
        pthread_getschedparam(pthread_self(), &policy_, &param_);
        raised_ = platform::RaiseToRealtime();
    }
    ~ScopedRealtime() {
        if (raised_) pthread_setschedparam(pthread_self(), policy_, &param_);
    }
    ScopedRealtime(const ScopedRealtime&) = delete;
    ScopedRealtime& operator=(const ScopedRealtime&) = delete;

private:
    int policy_ = SCHED_OTHER;
    sched_param param_{};
    bool raised_ = false;
};

// Waits until both events are set, the stop event is set (false) or the time
// runs out (false).
bool WaitBoth(platform::Event& a, platform::Event& b, platform::Event& stop, int64_t timeoutMs) {
    const int64_t deadline = platform::NowMs() + timeoutMs;
    for (;;) {
        if (stop.IsSet()) return false;
        platform::Event* missing = !a.IsSet() ? &a : (!b.IsSet() ? &b : nullptr);
        if (!missing) return true;
        const int64_t left = deadline - platform::NowMs();
        if (left <= 0) return false;
        platform::WaitAny({missing, &stop}, left);
    }
}

}  // namespace

ComBusPortLimits ComBusPortLimitsFromEnvironment() {
    ComBusPortLimits limits;
    const char* value = std::getenv("VANTOR_TEST_BUS_WAIT_MS");
    if (!value || !*value) return limits;
    char* end = nullptr;
    const long long ms = std::strtoll(value, &end, 10);
    if (*end != '\0' || ms < 50 || ms > 5000) return limits;
    limits.replyMs = ms;
    limits.frameByteMs = ms;
    return limits;
}

CComBusPort::CComBusPort(std::string portName, std::string iniFile)
    : CComBusPort(portName, iniFile, {}, ComBusPortLimitsFromEnvironment()) {
    opener_ = [name = PortName(), ini = iniFile_](std::string* error) {
        return platform::OpenSerialPort(name, ini, error);
    };
}

CComBusPort::CComBusPort(std::string portName, std::string iniFile, LineOpener opener,
                         ComBusPortLimits limits)
    : CBusPort(std::move(portName)),
      iniFile_(std::move(iniFile)),
      opener_(std::move(opener)),
      limits_(limits) {
    received_.SetKeepAllocationHook([this](bool on) {
        if (on) {
            StartFill();
        } else if (fillForFrame_.exchange(false)) {
            keepAllocation_ = false;  // whether or not a sink took the frame
        }
    });
}

CComBusPort::~CComBusPort() {
    Close();
}

bool CComBusPort::Open() {
    std::lock_guard lock(openMutex_);
    if (open_) return true;
    openError_.clear();
    line_ = opener_ ? opener_(&openError_) : nullptr;
    if (!line_) {
        support::LogPrintf('*', "Port [%s] does not open: %s", PortName().c_str(),
                           openError_.c_str());
        return false;
    }
    lineGone_ = false;
    stop_.Reset();
    closed_.Reset();
    commStop_.Reset();
    open_ = true;
    lastCtsChangeMs_ = platform::NowMs();
    SetRxState(RX_ERROR);  // as the receive thread starts; it falls idle after its wait
    started_.Reset();
    commThread_ = platform::StartThread("ExePort Driver Thread",
                                        [this](std::stop_token st) { CommEventThread(st); });
    // Open returns with the receive thread following the line.
    started_.Wait();
    loadThread_ = platform::StartThread("NetThreadLoadCounter", [this] { NetLoadThread(); });
    return true;
}

void CComBusPort::StopRequests() {
    stop_.Set();
    std::lock_guard lock(waitMutex_);
    if (!waiting_ || waitingReply_) return;
    cause_ = kCauseClosed;
    waiting_ = false;
    completion_.Set();
}

void CComBusPort::Close() {
    std::lock_guard lock(openMutex_);
    if (!open_) return;
    stop_.Set();
    closed_.Set();
    commStop_.Set();
    Complete(kCauseClosed);
    if (commThread_.joinable()) commThread_.join();
    if (loadThread_.joinable()) loadThread_.join();
    // Callers still inside Transact hold the transaction lock until their wait
    // has seen the stop; the line goes only after they have left it.
    { std::lock_guard txn(transactionLock_); }
    {
        std::lock_guard io(ioLock_);
        line_.reset();
    }
    open_ = false;
    support::LogPrintf('p', "BiggestChunkRecorded is [%d]", static_cast<int>(biggestChunk_.load()));
}

void CComBusPort::ResetStatistics() {
    bytesReceived_ = 0;
    goodFrames_ = 0;
    checksumErrors_ = 0;
    framingErrors_ = 0;
    timeouts_ = 0;
    NotifyStatistics();
}

std::string CComBusPort::GetDisplayName() {
    return PortName() + " [EXE]";
}

void CComBusPort::GetStatistics(BusStatistics* out) {
    out->bytesReceived = bytesReceived_;
    out->goodFrames = goodFrames_;
    out->timeouts = timeouts_;
    out->framingErrors = framingErrors_;
    out->checksumErrors = checksumErrors_;
    out->loadPercent = loadPercent_;
    out->busOnline = IsBusOnline() ? 1 : 0;
}

bool CComBusPort::WriteBytes(const uint8_t* data, size_t count) {
    std::lock_guard io(ioLock_);
    return line_ && line_->Write(data, count);
}

bool CComBusPort::WriteSync() {
    static const uint8_t kSync = 0xFF;
    return WriteBytes(&kSync, 1);
}

void CComBusPort::AnswerSync() {
    static const uint8_t kSync = 0xFF;
    // The flag is read under the I/O lock: once a reply has cleared it and
    // taken the lock for its own bytes, no fill byte can follow the reply.
    std::lock_guard io(ioLock_);
    if (keepAllocation_ && line_) line_->Write(&kSync, 1);
}

void CComBusPort::StartFill() {
    static const uint8_t kSync = 0xFF;
    // On the receive thread, with the module's last byte: the module has let
    // go of the line and waits, and the fill must reach the line before any
    // other module's claim could (no CTS wait here: nobody else may send now).
    std::lock_guard io(ioLock_);
    fillForFrame_ = true;
    keepAllocation_ = true;
    if (line_) line_->Write(&kSync, 1);
}

bool CComBusPort::IsCtsHigh() {
    if (lineGone_) return false;
    std::lock_guard io(ioLock_);
    return line_ && line_->IsCtsHigh();
}

bool CComBusPort::IsBusOnline() {
    if (IsCtsHigh()) return true;
    return lastCtsChangeMs_.load() + limits_.busOnlineAfterCtsMs >= platform::NowMs();
}

bool CComBusPort::WaitCtsSendSync(platform::Event& cut) {
    const int64_t deadline = platform::NowMs() + limits_.syncMs;
    while (IsBusOnline()) {
        if (IsCtsHigh()) {
            WriteSync();
            return true;
        }
        if (cut.IsSet() || platform::NowMs() >= deadline) return false;
        platform::WaitAny({&busFree_, &cut}, 1);
    }
    return false;
}

void CComBusPort::CountFallsRead(uint32_t falls) {
    uint32_t read = ctsFallsRead_.load();
    while (static_cast<int32_t>(falls - read) > 0 && !ctsFallsRead_.compare_exchange_weak(read, falls)) {
    }
}

bool CComBusPort::FallsSettled(FallsWait& wait, const char* who, const char* to) {
    const uint32_t falls = ctsFalls_.load();
    const int64_t now = platform::NowMs();
    if (FallsRead()) {
        if (wait.open) {
            wait.open = false;
            support::LogPrintfAsync('P', "Net: %s to [%s] waited [%d] ms after a CTS fall: frame came [yes]", who, to,
                                    static_cast<int>(now - wait.fromMs));
        }
        return true;
    }
    // A module sent while CTS was low and none of its bytes has been read
    // yet: a look now would not see it. The bound runs from the first wait;
    // a later fall does not restart it.
    if (wait.fromMs < 0) wait.fromMs = now;
    wait.open = true;
    if (now - wait.fromMs < limits_.lateBytesMs) return false;
    CountFallsRead(falls);
    wait.open = false;
    support::LogPrintfAsync('P', "Net: %s to [%s] waited [%d] ms after a CTS fall: frame came [no]", who, to,
                            static_cast<int>(now - wait.fromMs));
    return true;
}

bool CComBusPort::WaitCtsSendSyncAfterTheLine(const char* to) {
    FallsWait wait;
    for (;;) {
        if (!WaitCtsSendSync(closed_)) return false;
        if (FallsSettled(wait, "reply", to)) return true;
        // The fill holds the line meanwhile; what the module sent is for the look.
        while (!FallsSettled(wait, "reply", to)) {
            if (closed_.IsSet()) return false;
            platform::SleepMs(1, &closed_);
        }
        // At the bound the reply's last wait for CTS and sync follow, then
        // the look; a frame that came may have more behind it: CTS and the
        // sync again first.
        if (platform::NowMs() - wait.fromMs >= limits_.lateBytesMs) return true;
    }
}

bool CComBusPort::AllocateBus(const char* to, const std::function<bool()>& take, int64_t deadlineMs) {
    ScopedRealtime realtime;
    const int64_t deadline = deadlineMs >= 0 ? deadlineMs : platform::NowMs() + limits_.allocateMs;
    FallsWait falls;
    for (;;) {
        if (stop_.IsSet() || platform::NowMs() >= deadline) return false;
        const int64_t left = deadline - platform::NowMs();
        if (!WaitBoth(idle_, busFree_, stop_, std::min<int64_t>(1000, left))) {
            if (stop_.IsSet()) return false;
            if (!IsBusOnline()) return false;
            continue;
        }
        if (FrameReceivedEvent().IsSet()) {
            // A received frame still awaits distribution; its sinks may answer first.
            platform::SleepMs(10, &stop_);
            continue;
        }
        if (keepAllocation_ || replyUnderWay_) {
            // A sink holds the bus for the module that asked until its reply
            // has gone, whatever the receive state says: the fill may fall
            // silent on a busy machine, and a module polled now would answer
            // into that reply.
            platform::SleepMs(2, &stop_);
            continue;
        }
        int written = 0;
        bool echoed = false;
        while (IsCtsHigh()) {
            if (written < 3) {
                WriteSync();
                ++written;
            }
            if (platform::WaitAny({&sync_, &stop_}, 1) == 0 && IsCtsHigh()) {
                echoed = true;
                break;
            }
            if (stop_.IsSet() || platform::NowMs() >= deadline) return false;
        }
        if (!echoed) {
            // CTS dropped (or its event is not yet reset): look again in a moment.
            platform::SleepMs(1, &stop_);
            continue;
        }
        // The last look, as a reply takes it: a module's question handed on
        // late, after CTS rose and the sync went, is in distribution by now
        // or still coming, and its asker would take this request's reply
        // window for its answer. A failed look costs an ordinary new round.
        if (FallsSettled(falls, "request", to) && LineIsTheRequests() && take()) return true;
    }
}

bool CComBusPort::LineIsTheRequests() {
    return received_.QuietFor([this] {
        return !keepAllocation_ && !replyUnderWay_ && rxState_.load() == RX_SYNC && FallsRead();
    });
}

bool CComBusPort::BeginRequestWait(const uint8_t* frame, bool wantsReply) {
    std::lock_guard lock(waitMutex_);
    if (replyUnderWay_ || waiting_) return false;
    completion_.Reset();
    cause_ = 0;
    mask_ = wantsReply ? 0xFFFFFFFEu : 0xFFFFFFFFu;
    waiting_ = true;
    waitingReply_ = false;
    std::memcpy(requestFrame_, frame, frame[BusFrame::kLength]);
    echoHeard_ = false;
    return true;
}

bool CComBusPort::TakeTheWaiterForAReply() {
    // An open wait ends within its own bound; another reply within its sync
    // wait and its wait.
    const int64_t deadline = platform::NowMs() + limits_.syncMs + limits_.transactMaxMs;
    for (;;) {
        {
            std::lock_guard lock(waitMutex_);
            if (!waiting_ && !replyUnderWay_ && !burstUnderWay_) {
                replyUnderWay_ = true;
                return true;
            }
        }
        if (closed_.IsSet() || platform::NowMs() >= deadline) return false;
        platform::SleepMs(1, &closed_);
    }
}

void CComBusPort::EndStatusRounds(uint32_t heard) {
    uint32_t ended = statusRoundsEnded_.load();
    while (static_cast<int32_t>(heard - ended) > 0 && !statusRoundsEnded_.compare_exchange_weak(ended, heard)) {
    }
}

bool CComBusPort::StatusAnswersOwed() {
    const uint32_t heard = statusRequestsHeard_.load();
    if (heard == statusRoundsEnded_.load()) return false;
    // Silent: no byte read for the answers' wait, none waiting to be read,
    // and no module holding the line or its bytes after a CTS fall unread.
    if (platform::NowMs() - lastByteMs_.load() < limits_.statusAnswersMs || !IsCtsHigh() || !FallsRead())
        return true;
    {
        std::lock_guard io(ioLock_);
        pollfd p{line_ ? line_->DataFd() : -1, POLLIN, 0};
        if (p.fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) return true;
    }
    EndStatusRounds(heard);
    return false;
}

void CComBusPort::EndBurst() {
    std::lock_guard lock(waitMutex_);
    burstUnderWay_ = false;
}

void CComBusPort::OpenReplyWait() {
    std::lock_guard lock(waitMutex_);
    completion_.Reset();
    cause_ = 0;
    mask_ = 0xFFFFFFFEu;
    waiting_ = true;
    waitingReply_ = true;
}

void CComBusPort::EndReply() {
    std::lock_guard lock(waitMutex_);
    replyUnderWay_ = false;
}

void CComBusPort::Complete(uint32_t cause) {
    std::lock_guard lock(waitMutex_);
    if (!waiting_) return;
    if (!waitingReply_ && !echoHeard_ && (cause == 1 || cause == 2)) {
        // Until the request's own echo, a frame that completes is another
        // station's: neither its echo nor its reply.
        const size_t length = requestFrame_[BusFrame::kLength];
        if (cause != 1 || std::memcmp(rxBuffer_, requestFrame_, length) != 0) return;
        echoHeard_ = true;
    }
    if (!(mask_ & cause)) return;
    cause_ = cause;
    // A request's reply, which its thread copies out after the wait: a sink's
    // reply may take the waiter meanwhile, and its echo is not that reply.
    if (cause == 2 && !waitingReply_) std::memcpy(replyCopy_, rxBuffer_, sizeof replyCopy_);
    waiting_ = false;
    completion_.Set();
}

uint32_t CComBusPort::WaitCompletion(platform::Event& cut) {
    const int64_t start = platform::NowMs();
    for (;;) {
        const int r = platform::WaitAny({&completion_, &cut}, 20);
        std::lock_guard lock(waitMutex_);
        if (!waiting_) return cause_;
        if (r == 1) {
            waiting_ = false;
            return kCauseClosed;
        }
        // The line is silent for too long: whatever the receive state waits
        // for, it will not come. The bound restarts with every byte, so a line
        // that never falls silent has the whole transaction's bound as well.
        const int64_t now = platform::NowMs();
        const int64_t last = std::max(start, lastByteMs_.load());
        if (now - last > limits_.transactIdleMs || now - start > limits_.transactMaxMs) {
            waiting_ = false;
            return BUS_TIMEOUT;
        }
    }
}

int CComBusPort::FinishRequest(uint32_t cause, const uint8_t* frame, uint8_t* reply,
                               const char* who) {
    const unsigned to = BusFrame::Address(frame);
    const int length = static_cast<int>(rxLength_.load() & 0xFF);
    switch (cause) {
        case 1:
            return BUS_OK;
        case 2:
            if (reply) {
                std::lock_guard lock(waitMutex_);
                std::memcpy(reply, replyCopy_, replyCopy_[BusFrame::kLength]);
            }
            return BUS_OK;
        case BUS_DELTATIMEOUT:
        case BUS_CS:
        case BUS_FR:
        case BUS_TIMEOUT:
            support::LogPrintfAsync('P', "Net: f[%s] rc[%d] to[%4.4X] reason[%s]", who, length, to,
                                    BusResultText(static_cast<int>(cause)));
            return static_cast<int>(cause);
        case kCauseClosed:
            support::LogPrintfAsync('P', "Net: f[%s] while[waiting] reason[Offline]", who);
            return BUS_OFFLINE;
        default:
            support::LogPrintfAsync('P', "Net: f[%s] swrr[0x%8.8X] reason[UNKNOWN] rc[%d] ", who,
                                    cause, length);
            return static_cast<int>(cause);
    }
}

int CComBusPort::Transact(const uint8_t* frame, uint8_t* reply) {
    int rc;
    if (BusFrame::Address(frame) != ADDRESS_REPLY) {
        std::lock_guard txn(transactionLock_);
        if (reply) reply[BusFrame::kLength] = 0;
        char to[8];
        std::snprintf(to, sizeof to, "%4.4X", BusFrame::Address(frame));
        // The frame goes with the allocation's last look, while the thread is
        // still real-time: back at its own priority it may lose the processor
        // after the sync's echo for longer than the wait for the frame's first
        // byte, which the modules take as the line let go. It goes only while
        // its wait is open: a wait that the line's time-out ended meanwhile
        // lost the allocation (a new round follows), and a frame written then
        // would reach its module while its caller is told it failed, and is
        // sent again.
        if (!open_ || stop_.IsSet() || !AllocateBus(to, [&] {
                if (!BeginRequestWait(frame, reply != nullptr)) return false;
                std::lock_guard io(ioLock_);
                {
                    std::lock_guard lock(waitMutex_);
                    if (!waiting_) {
                        ClearPin(requestFrame_);
                        return false;
                    }
                }
                if (line_) line_->Write(frame, frame[BusFrame::kLength]);
                return true;
            })) {
            support::LogPrintfAsync('P', "Net: f[son] while[allocating] reason[Offline]");
            rc = BUS_OFFLINE;
        } else {
            rc = FinishRequest(WaitCompletion(stop_), frame, reply, "son");
            std::lock_guard lock(waitMutex_);
            ClearPin(requestFrame_);
        }
    } else if (stop_.IsSet()) {
        // A client's own frame to 0x0000 answers nothing the stop waits for.
        support::LogPrintfAsync('P', "Net: f[sonnull] while[allocating] reason[Offline]");
        rc = BUS_OFFLINE;
    } else {
        rc = SendReply(frame, nullptr, nullptr);
    }
    platform::SleepMs(1, &stop_);
    return rc;
}

int CComBusPort::ReplyToTheAsker(const uint8_t* reply, bool* withheld, LineIntrusion* other) {
    const int rc = SendReply(reply, withheld, other);
    platform::SleepMs(1, &closed_);
    return rc;
}

int CComBusPort::SendReply(const uint8_t* frame, bool* withheld, LineIntrusion* other) {
    if (withheld) *withheld = false;
    // A reply to a module that asked the PC: no transaction lock, so that a
    // sink can answer while another thread's request waits for the bus. The
    // line stays the asker's (the fill goes on) until the reply is under way.
    auto giveUp = [this] {
        keepAllocation_ = false;
        support::LogPrintfAsync('P', "Net: f[sonnull] while[allocating] reason[Offline]");
        return BUS_OFFLINE;
    };
    if (!open_ || closed_.IsSet()) return giveUp();
    char to[8];
    std::snprintf(to, sizeof to, "%4.4X", received_.DistributedAddress());
    if (withheld && !WaitCtsSendSyncAfterTheLine(to)) return giveUp();
    // From here no request takes the line or opens its wait until the
    // reply's own wait has ended; a request's wait still open is waited for.
    if (!TakeTheWaiterForAReply()) return giveUp();
    keepAllocation_ = false;
    if (!WaitCtsSendSync(closed_)) {
        EndReply();
        return giveUp();
    }
    // The last look, under the queue's lock alone (the receive thread takes it
    // before the I/O lock): CTS was low while another module sent, and may
    // read high before the receive thread has its last bytes, so the look
    // comes after the wait for CTS, and the reply's first byte right after it.
    if (withheld && received_.LookBeforeReply(other)) {
        EndReply();
        *withheld = true;
        return BUS_OK;
    }
    OpenReplyWait();
    WriteBytes(frame, frame[BusFrame::kLength]);
    const uint32_t cause = WaitCompletion(closed_);
    EndReply();
    return FinishRequest(cause, frame, nullptr, "sonnull");
}

void CComBusPort::SetKeepAllocation(bool on) {
    keepAllocation_ = on;
    if (on) WaitCtsSendSync(stop_);
}

bool CComBusPort::VerifyFrameChecksum(const uint8_t* frame) {
    const size_t n = frame[BusFrame::kLength];
    return n >= 1 && FrameSum(frame, n - 1) == frame[n - 1];
}

void CComBusPort::Dump(std::ostream& dc) const {
    char line[160];
    dc << "ComPort\n";
    const unsigned length = rxLength_.load() & 0xFF;
    if (BusFrame::Address(rxBuffer_) == ADDRESS_STATUS_SINK2 && length > 4 && rxBuffer_[2] > 4) {
        const char* text = reinterpret_cast<const char*>(rxBuffer_ + 4);
        dc << "v[" << std::string(text, strnlen(text, sizeof rxBuffer_ - 4)) << "] ";
    } else {
        const bool mask = HoldsValidationRequest(rxBuffer_);
        for (size_t row = 0; row < 2; ++row) {
            dc << "   ReceiveBuffer ->";
            for (size_t i = row * 32; i < row * 32 + 32; ++i) {
                if (mask && i >= 7 && i < 23) {
                    dc << " **";
                } else {
                    std::snprintf(line, sizeof line, " %2.2X", rxBuffer_[i]);
                    dc << line;
                }
            }
            dc << "\n";
        }
    }
    std::snprintf(line, sizeof line, "   RecieveSize[%u] CurrentFrame[%d] KeepAllocationBit[%d] \n",
                  length, rxState_.load(), keepAllocation_.load() ? 1 : 0);
    dc << line;
}

}  // namespace engine
