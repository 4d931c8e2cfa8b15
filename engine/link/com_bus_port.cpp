#include "engine/link/com_bus_port.h"

#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool CComBusPort::WaitCtsSendSyncAfterTheLine() {
    const int64_t deadline = platform::NowMs() + limits_.lateBytesMs;
    for (;;) {
        if (!WaitCtsSendSync(closed_)) return false;
        if (ctsFallsRead_.load() == ctsFalls_.load()) return true;
        // A module sent while CTS was low and none of its bytes has been read
        // yet: the look would not see it, and the reply would go to it.
        while (ctsFallsRead_.load() != ctsFalls_.load()) {
            if (closed_.IsSet()) return false;
            if (platform::NowMs() >= deadline) return true;  // looks at what it has
            platform::SleepMs(1, &closed_);
        }
        // The line was silent meanwhile and may have been taken: CTS and the
        // sync again, right before the look.
    }
}

bool CComBusPort::AllocateBus() {
    ScopedRealtime realtime;
    const int64_t deadline = platform::NowMs() + limits_.allocateMs;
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
        if (keepAllocation_) {
            // A sink holds the bus for the module that asked until its reply
            // goes, whatever the receive state says: the fill may fall silent
            // on a busy machine, and a module polled now would answer into
            // that reply.
            platform::SleepMs(2, &stop_);
            continue;
        }
        int written = 0;
        while (IsCtsHigh()) {
            if (written < 3) {
                WriteSync();
                ++written;
            }
            if (platform::WaitAny({&sync_, &stop_}, 1) == 0 && IsCtsHigh()) return true;
            if (stop_.IsSet() || platform::NowMs() >= deadline) return false;
        }
        // CTS dropped (or its event is not yet reset): look again in a moment.
        platform::SleepMs(1, &stop_);
    }
}

void CComBusPort::BeginWait(uint32_t mask, bool reply) {
    std::lock_guard lock(waitMutex_);
    completion_.Reset();
    cause_ = 0;
    mask_ = mask;
    waiting_ = true;
    waitingReply_ = reply;
}

void CComBusPort::Complete(uint32_t cause) {
    std::lock_guard lock(waitMutex_);
    if (!waiting_ || !(mask_ & cause)) return;
    cause_ = cause;
    if (cause == 2) std::memcpy(replyCopy_, rxBuffer_, sizeof replyCopy_);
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
        if (!open_ || stop_.IsSet() || !AllocateBus()) {
            support::LogPrintfAsync('P', "Net: f[son] while[allocating] reason[Offline]");
            rc = BUS_OFFLINE;
        } else {
            BeginWait(reply ? 0xFFFFFFFEu : 0xFFFFFFFFu, false);
            WriteBytes(frame, frame[BusFrame::kLength]);
            rc = FinishRequest(WaitCompletion(stop_), frame, reply, "son");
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
    // sink can answer while another thread's request waits for the bus.
    keepAllocation_ = false;
    if (!open_ || closed_.IsSet() ||
        !(withheld ? WaitCtsSendSyncAfterTheLine() : WaitCtsSendSync(closed_))) {
        support::LogPrintfAsync('P', "Net: f[sonnull] while[allocating] reason[Offline]");
        return BUS_OFFLINE;
    }
    // The last look, under the queue's lock alone (the receive thread takes it
    // before the I/O lock): CTS was low while another module sent, and may
    // read high before the receive thread has its last bytes, so the look
    // comes after the wait for CTS, and the reply's first byte right after it.
    if (withheld && received_.LookBeforeReply(other)) {
        *withheld = true;
        return BUS_OK;
    }
    BeginWait(0xFFFFFFFEu, true);
    WriteBytes(frame, frame[BusFrame::kLength]);
    return FinishRequest(WaitCompletion(closed_), frame, nullptr, "sonnull");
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
