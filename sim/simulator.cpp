#include "sim/simulator.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "engineclient/bus_frame.h"
#include "platform/sync/thread.h"
#include "sim/family.h"

namespace sim {
namespace {

constexpr size_t kMaxUnfinishedFrame = 512;  // a length byte of 3 or less never completes
constexpr Nanos kMaxIdleWait = std::chrono::seconds(1);
// A module's frame whose next byte goes out this much short of the PC's byte
// limit is already cut: the PC dates the bytes it takes together by the
// line's pace, which may put one a few milliseconds before it came, and a byte
// it would refuse must not reach the modules.
constexpr Nanos kPauseGuard = std::chrono::milliseconds(5);
// How long the sender of a frame such a pause cut keeps the line before it
// goes on: a pause that held up the line thread may have held up the PC's
// receive thread longer, and a PC that finds the next frame's bytes only once
// they have all come cannot tell them from the rest of the frame it holds.
constexpr Nanos kPauseCutHold = std::chrono::milliseconds(300);

std::vector<CSimModule*> ByAddress(const std::vector<std::unique_ptr<CSimModule>>& modules) {
    std::vector<CSimModule*> v;
    for (const auto& m : modules) v.push_back(m.get());
    std::stable_sort(v.begin(), v.end(), [](const CSimModule* a, const CSimModule* b) {
        return a->AddressLocked() < b->AddressLocked();
    });
    return v;
}

}  // namespace

// ---- CDispense --------------------------------------------------------------------

std::optional<DispenseResult> CDispense::Wait(int64_t timeoutMs) {
    std::unique_lock lk(mu_);
    if (timeoutMs < 0)
        cv_.wait(lk, [&] { return result_.has_value(); });
    else
        cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return result_.has_value(); });
    return result_;
}

bool CDispense::Finished() const {
    std::lock_guard lk(mu_);
    return result_.has_value();
}

// ---- set-up -------------------------------------------------------------------------

CSimulator::CSimulator(SimTiming timing) : timing_(timing), epoch_(SimClock::now()) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
    nextSlot_ = lastByteAt_ = epoch_;
}

CSimulator::CSimulator(SimTiming timing, ManualClock) : timing_(timing), manual_(true), epoch_(SimClock::now()) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
    nextSlot_ = lastByteAt_ = epoch_;
}

CSimulator::~CSimulator() {
    Stop();
    ::close(wakeFd_);
}

uint16_t CSimulator::FreeAddress(uint16_t from) const {
    uint16_t a = from;
    for (;;) {
        bool taken = false;
        for (const auto& m : modules_) taken = taken || m->HoldsAddressLocked(a);
        if (!taken) return a;
        ++a;
    }
}

CSimModule& CSimulator::AddModule(const ModuleConfig& config) {
    const FamilyInfo* family = FindFamily(config.type);
    if (!family) throw std::invalid_argument("unknown module type \"" + config.type + "\"");
    std::lock_guard lk(mu_);
    const uint16_t address = config.address.value_or(FreeAddress(family->defaultAddress));
    if (address == ADDRESS_REPLY || address == ADDRESS_DATABASE || (address & 0xFF00) == 0xDF00)
        throw std::invalid_argument("address " + std::to_string(address) +
                                    " is reserved on the bus");
    for (const auto& m : modules_)
        if (m->HoldsAddressLocked(address))
            throw std::invalid_argument("two modules at the same address");
    CSimBus& bus = *this;
    modules_.push_back(std::make_unique<CSimModule>(bus, *family, config, address));
    Wake();
    return *modules_.back();
}

CSimModule& CSimulator::AddModule(const std::string& type, std::optional<uint16_t> address) {
    ModuleConfig c;
    c.type = type;
    c.address = address;
    return AddModule(c);
}

CSimModule* CSimulator::FindModule(uint16_t address) {
    std::lock_guard lk(mu_);
    for (const auto& m : modules_)
        if (m->AddressLocked() == address) return m.get();
    // A module held in reset is still known by the address it returns to.
    for (const auto& m : modules_)
        if (m->InResetLocked() && m->ConfiguredAddressLocked() == address) return m.get();
    return nullptr;
}

std::vector<CSimModule*> CSimulator::Modules() {
    std::lock_guard lk(mu_);
    return ByAddress(modules_);
}

SocketPairPcEnd CSimulator::OpenSocketPair() {
    std::lock_guard lk(mu_);
    SocketPairPcEnd pc;
    frontEnds_.push_back(std::make_unique<CSocketPairFrontEnd>(pc, ctsPublished_));
    Wake();
    return pc;
}

std::string CSimulator::OpenPty(const std::string& ctsPath) {
    std::lock_guard lk(mu_);
    auto fe = std::make_unique<CPtyFrontEnd>(ctsPath, ctsPublished_);
    std::string path = fe->SlavePath();
    frontEnds_.push_back(std::move(fe));
    Wake();
    return path;
}

void CSimulator::Start() {
    std::lock_guard lk(mu_);
    if (started_ || stopping_) return;
    started_ = true;
    nextSlot_ = Now();
    thread_ = std::jthread([this](std::stop_token st) { Run(st); });
}

void CSimulator::Stop() {
    std::list<std::pair<std::shared_ptr<CDispense>, std::jthread>> workers;
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
        workers.swap(workers_);
        changed_.notify_all();
    }
    for (auto& w : workers) w.second.request_stop();
    workers.clear();  // joins
    if (thread_.joinable()) {
        thread_.request_stop();
        Wake();
        thread_.join();
    }
}

std::shared_ptr<CDispense> CSimulator::StartDispense(uint16_t address, const DispenseSpec& spec) {
    std::lock_guard lk(mu_);
    if (stopping_) throw std::runtime_error("the simulator is stopping");
    CSimModule* module = nullptr;
    for (const auto& m : modules_)
        if (m->AddressLocked() == address) module = m.get();
    if (!module) throw std::invalid_argument("no module at that address");
    if (spec.point < 1 || static_cast<size_t>(spec.point) > module->PointCountLocked())
        throw std::invalid_argument("the module has no point " + std::to_string(spec.point));
    workers_.remove_if([](auto& w) { return w.first->Finished(); });  // joins finished workers
    auto d = std::make_shared<CDispense>();
    std::jthread worker([module, spec, d](std::stop_token st) {
        DispenseResult r;
        try {
            r = module->RunDispense(spec, st);
        } catch (const std::exception&) {
            r.outcome = DispenseOutcome::Stopped;
        }
        {
            std::lock_guard dl(d->mu_);
            d->result_ = std::move(r);
        }
        d->cv_.notify_all();
    });
    workers_.emplace_back(d, std::move(worker));
    return d;
}

// ---- recording ----------------------------------------------------------------------

std::vector<LineByte> CSimulator::Recording() const {
    std::lock_guard lk(mu_);
    return {recording_.begin(), recording_.end()};
}

std::vector<LineFrame> CSimulator::Frames() const {
    std::lock_guard lk(mu_);
    return {frames_.begin(), frames_.end()};
}

size_t CSimulator::FrameCount() const {
    std::lock_guard lk(mu_);
    return framesDropped_ + frames_.size();
}

void CSimulator::ClearRecording() {
    std::lock_guard lk(mu_);
    recording_.clear();
    framesDropped_ += frames_.size();
    frames_.clear();
}

void CSimulator::SetRecordingLimit(size_t bytes) {
    std::lock_guard lk(mu_);
    recordingLimit_ = std::max<size_t>(bytes, 16);
}

void CSimulator::SetByteObserver(std::function<void(const LineByte&)> observer) {
    std::lock_guard lk(mu_);
    observer_ = std::move(observer);
}

std::optional<LineFrame> CSimulator::WaitForFrame(const std::function<bool(const LineFrame&)>& pred,
                                                  int64_t timeoutMs, size_t fromIndex) {
    std::unique_lock lk(mu_);
    const auto deadline = Now() + std::chrono::milliseconds(timeoutMs);
    size_t next = fromIndex;
    // Searches what was recorded since the last look; `next` never goes back.
    auto search = [&]() -> std::optional<LineFrame> {
        for (next = std::max(next, framesDropped_); next < framesDropped_ + frames_.size(); ++next)
            if (pred(frames_[next - framesDropped_])) return frames_[next - framesDropped_];
        return std::nullopt;
    };
    for (;;) {
        if (auto found = search()) return found;
        if (changed_.wait_until(lk, deadline) == std::cv_status::timeout) return search();
    }
}

int64_t CSimulator::NowNs() const {
    return Ns(Now());
}

bool CSimulator::CtsHigh() const {
    std::lock_guard lk(mu_);
    return ctsPublished_;
}

void CSimulator::SetUnplugged(bool unplugged) {
    std::lock_guard lk(mu_);
    unplugged_ = unplugged;
    if (unplugged) pcQueue_.clear();
    UpdateCts();
    Wake();
}

void CSimulator::InjectRaw(const std::vector<uint8_t>& bytes, bool framingError) {
    std::lock_guard lk(mu_);
    if (phantom_.empty()) phantomReadyAt_ = Now();
    for (uint8_t b : bytes) phantom_.emplace_back(b, framingError);
    Wake();
}

void CSimulator::InjectCollision(uint8_t byte) {
    std::lock_guard lk(mu_);
    collision_ = byte;
}

// ---- CSimBus --------------------------------------------------------------------------

void CSimulator::QueueTx(std::shared_ptr<ModuleTx> tx) {
    pending_.push_back(std::move(tx));
    Wake();
}

bool CSimulator::CancelTx(const std::shared_ptr<ModuleTx>& tx) {
    auto it = std::find(pending_.begin(), pending_.end(), tx);
    if (it == pending_.end()) return false;
    pending_.erase(it);
    return true;
}

void CSimulator::ScheduleAt(TimePoint t, const void* owner, std::function<void()> fn) {
    timers_.emplace(t, Timer{owner, std::move(fn)});
    Wake();
}

void CSimulator::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof one);
}

// ---- the bus thread ---------------------------------------------------------------------

void CSimulator::Run(std::stop_token stop) {
    // The PC hears real time: a line thread that wakes late pauses a frame for
    // the PC as for the modules, so it runs real-time where it may (logged
    // once where it may not). Byte times are half a millisecond: the default
    // 50 us timer slack would stretch every one of them.
    platform::SetCurrentThreadName("Bus line");
    platform::RaiseToRealtime();
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::unique_lock lk(mu_);
    // One time per wake: what the PC wrote is ready from the wake that read it.
    TimePoint now = Now();
    while (!stop.stop_requested() && !stopping_) {
        const TimePoint deadline = Step(now);
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
        for (const auto& fe : frontEnds_)
            for (int fd : fe->PollFds()) fds.push_back({fd, POLLIN, 0});
        lk.unlock();
        const Nanos wait = std::clamp<Nanos>(std::chrono::duration_cast<Nanos>(deadline - Now()),
                                             Nanos(0), kMaxIdleWait);
        timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                    static_cast<long>(wait.count() % 1000000000)};
        const int n = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
        if (n > 0 && (fds[0].revents & POLLIN)) {
            uint64_t v;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &v, sizeof v);
        }
        lk.lock();
        now = Now();
        if (n > 0) TakePcBytes(fds, now);
    }
}

void CSimulator::TakePcBytes(const std::vector<pollfd>& fds, TimePoint now) {
    std::vector<uint8_t> pcBytes;
    for (const pollfd& p : fds) {
        if (!p.revents || p.fd == wakeFd_) continue;
        for (const auto& fe : frontEnds_) {
            const auto own = fe->PollFds();
            if (std::find(own.begin(), own.end(), p.fd) != own.end()) fe->OnReadable(p.fd, pcBytes);
        }
    }
    if (unplugged_ || pcBytes.empty()) return;
    if (pcQueue_.empty()) pcReadyAt_ = now;
    pcReadAt_ = now;
    pcReadCount_ = pcBytes.size();
    pcQueue_.insert(pcQueue_.end(), pcBytes.begin(), pcBytes.end());
}

void CSimulator::RunFor(Nanos duration) {
    std::unique_lock lk(mu_);
    const int64_t end = manualNs_.load() + duration.count();
    for (;;) {
        std::vector<pollfd> fds;
        for (const auto& fe : frontEnds_)
            for (int fd : fe->PollFds()) fds.push_back({fd, POLLIN, 0});
        if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0) TakePcBytes(fds, Now());
        const TimePoint next = Step(Now());
        const int64_t now = manualNs_.load();
        if (now >= end) return;
        // Never stands still: a step that found nothing to do moves on by a microsecond.
        manualNs_ = std::clamp<int64_t>(Ns(next), now + 1000, end);
    }
}

bool CSimulator::TxPending() const {
    return !pcQueue_.empty() || !phantom_.empty() || (active_ && !holding_);
}

bool CSimulator::WindowOpen(TimePoint now) const {
    // A module's frame to the PC opens no window: while the PC works on its
    // answer, only the PC's own 0xFF fill keeps the others off the line.
    return windowModule_ && now < windowUntil_;
}

Nanos CSimulator::ClaimQuiet(const ModuleTx& tx) const {
    // A module reads the line as the PC's receive states do: it claims once
    // the state the line is in has ended, by the silence that ends it.
    return tx.inSlot ? timing_.claimGap : std::max(timing_.claimGap, stateQuiet_);
}

bool CSimulator::MayClaim(TimePoint now, const ModuleTx& tx) const {
    return rx_ == RxState::Idle && pcQueue_.empty() && phantom_.empty() &&
           now - lastByteAt_ >= ClaimQuiet(tx) && !WindowOpen(now);
}

TimePoint CSimulator::Step(TimePoint now) {
    RunTimers(now);
    if (windowModule_ && now >= windowUntil_) windowModule_ = nullptr;
    if (holding_ && now >= holdUntil_) {
        holding_ = false;
        active_.reset();
        UpdateCts();
    }
    CutPausedFrame(now);
    CheckSilence(now);
    StartModuleTx(now);
    // Every byte whose slot has come goes out; after a late wake, every one
    // whose slot it passed, at once. A thread held up between two of them as
    // long as a pause the PC hears sends the rest only from its next wake,
    // which cuts a frame such a pause fell in.
    while (now >= nextSlot_ && ReadyToSend(now) && EmitSlot(now)) {
        if (Now() - now > timing_.byteLimit - kPauseGuard) break;
        StartModuleTx(now);
    }

    TimePoint next = now + kMaxIdleWait;
    auto earlier = [&](TimePoint t) { next = std::min(next, t); };
    if (!timers_.empty()) earlier(timers_.begin()->first);
    if (!pcQueue_.empty() || !phantom_.empty()) earlier(nextSlot_);
    if (active_ && !holding_) earlier(std::max(nextSlot_, activeFirstByte_));
    if (holding_) earlier(holdUntil_);
    if (rx_ != RxState::Idle && !TxPending()) earlier(lastByteAt_ + timing_.frameGap);
    if (windowModule_) earlier(windowUntil_);
    if (!active_) {
        for (const auto& tx : pending_) {
            TimePoint t = tx->notBefore;
            if (tx->onPcSync && now >= t) continue;  // the PC's byte wakes the thread
            if (tx->claim) {
                t = std::max({t, lastByteAt_ + ClaimQuiet(*tx)});
                if (rx_ != RxState::Idle) t = std::max(t, lastByteAt_ + timing_.frameGap);
                if (WindowOpen(now)) t = std::max(t, windowUntil_);
            }
            earlier(t);
        }
    }
    return next;
}

void CSimulator::RunTimers(TimePoint now) {
    while (!timers_.empty() && timers_.begin()->first <= now) {
        auto fn = std::move(timers_.begin()->second.fn);
        timers_.erase(timers_.begin());
        fn();
    }
}

void CSimulator::CheckSilence(TimePoint now) {
    if (rx_ == RxState::Idle || TxPending() || now - lastByteAt_ < timing_.frameGap) return;
    if (rx_ == RxState::Frame) AbandonFrame(now);
    rx_ = RxState::Idle;
}

bool CSimulator::PcSyncNext(TimePoint now) const {
    return rx_ == RxState::Idle && !WindowOpen(now) && phantom_.empty() && !pcQueue_.empty() &&
           pcQueue_.front() == 0xFF;
}

void CSimulator::StartModuleTx(TimePoint now) {
    if (active_) return;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        const auto& tx = *it;
        if (now < tx->notBefore) continue;
        const bool meetsSync = tx->onPcSync && PcSyncNext(now);
        if (tx->onPcSync ? !meetsSync : tx->claim && !MayClaim(now, *tx)) continue;
        active_ = tx;
        pending_.erase(it);
        activeBytes_.clear();
        if (active_->claim) activeBytes_.push_back(0xFF);
        activeBytes_.insert(activeBytes_.end(), active_->bytes.begin(), active_->bytes.end());
        activePos_ = 0;
        // CTS drops first; a claim's sync byte follows one byte time later.
        // A claim that meets the PC's sync started a byte before it: its 0xFF
        // goes now, the PC's in the next slot, on the frame's first byte.
        activeFirstByte_ = active_->claim && !meetsSync ? now + timing_.byte : now;
        holdPcSlot_ = meetsSync;
        UpdateCts();
        return;
    }
}

bool CSimulator::ReadyToSend(TimePoint now) const {
    return !pcQueue_.empty() || !phantom_.empty() ||
           (active_ && !holding_ && now >= activeFirstByte_);
}

bool CSimulator::FramingErrorsHeard() const {
    return std::all_of(frontEnds_.begin(), frontEnds_.end(),
                       [](const auto& fe) { return !fe->Open() || fe->CarriesFramingErrors(); });
}

void CSimulator::CutPausedFrame(TimePoint now) {
    // Inside a frame only: a pause before its first byte delays it.
    if (rx_ != RxState::Frame) return;
    if (rxSource_ == kSourcePc) {
        CutPausedPcFrame(now);
        return;
    }
    if (!active_ || holding_) return;
    if (activePos_ <= (active_->claim ? 1u : 0u) || activePos_ >= activeBytes_.size()) return;
    if (now - lastByteAt_ <= timing_.byteLimit - kPauseGuard) return;
    // The PC has cut the frame at its last byte; so do the modules, and the
    // sender stops there, as a module whose frame stalls does: the rest would
    // be the start of another frame to the modules and to the PC alike.
    if (observer_) observer_(LineByte{Ns(now), 0, kFlagStall, active_->source});
    AbandonFrame(now, true);
    rx_ = RxState::Idle;
    FinishActive(now, true);
    holdUntil_ = now + std::max(timing_.stallHold, kPauseCutHold);
}

size_t CSimulator::PcFrameBytesQueued(TimePoint now) const {
    const size_t readNow = pcReadAt_ == now ? std::min(pcReadCount_, pcQueue_.size()) : 0;
    const size_t waited = pcQueue_.size() - readNow;
    // The frame's length byte, on the line already or among its queued bytes.
    // A length of 3 or less never ends the frame, nor does one not yet
    // written: then every byte that waited is the frame's.
    const size_t onLine = rxFrame_.size();
    std::optional<size_t> length;
    if (onLine > BusFrame::kLength)
        length = rxFrame_[BusFrame::kLength];
    else if (BusFrame::kLength - onLine < waited)
        length = pcQueue_[BusFrame::kLength - onLine];
    if (!length || *length <= 3 || *length <= onLine) return waited;
    return std::min(waited, *length - onLine);
}

void CSimulator::CutPausedPcFrame(TimePoint now) {
    if (now - lastByteAt_ <= timing_.byteLimit - kPauseGuard) return;
    const size_t frameBytes = PcFrameBytesQueued(now);
    if (frameBytes == 0) return;  // none waited: the PC itself wrote late
    // The PC has cut its own frame at its last echoed byte; so do the modules:
    // sent, the rest would end the frame for them while the PC took it for
    // the start of another. What the PC wrote after it (a sync, a new try)
    // goes as usual.
    if (observer_) observer_(LineByte{Ns(now), 0, kFlagStall, kSourcePc});
    AbandonFrame(now, true);
    rx_ = RxState::Idle;
    pcQueue_.erase(pcQueue_.begin(), pcQueue_.begin() + static_cast<ptrdiff_t>(frameBytes));
}

bool CSimulator::EmitSlot(TimePoint now) {
    struct Part {
        uint8_t byte;
        bool framingError;
        int source;
    };
    std::vector<Part> parts;
    TimePoint readyAt = now;  // since when the slot's first byte could go
    if (!pcQueue_.empty() && !holdPcSlot_) {
        parts.push_back({pcQueue_.front(), false, kSourcePc});
        pcQueue_.pop_front();
        readyAt = std::min(readyAt, pcReadyAt_);
    }
    holdPcSlot_ = false;
    bool moduleByte = false;
    if (active_ && !holding_ && now >= activeFirstByte_) {
        parts.push_back({activeBytes_[activePos_++], false, active_->source});
        moduleByte = true;
        readyAt = std::min(readyAt, activeFirstByte_);
        if (collision_) {
            parts.push_back({*collision_, false, kSourcePhantom});
            collision_.reset();
        }
    }
    if (!phantom_.empty()) {
        parts.push_back({phantom_.front().first, phantom_.front().second, kSourcePhantom});
        phantom_.pop_front();
        readyAt = std::min(readyAt, phantomReadyAt_);
    }
    if (parts.empty()) return false;
    uint8_t byte = 0xFF;
    for (const auto& p : parts) byte &= p.byte;  // the line's dominant level wins bit by bit
    // The simulator's slots are aligned, so stations in one slot give the AND,
    // as on a real line. A framing error is marked only where every PC can
    // hear it: a byte the PC hears plain is plain for the modules too.
    const bool framingErrors = FramingErrorsHeard();
    uint8_t flags = kFlagNone;
    int source = parts.front().source;
    if (parts.size() > 1) {
        flags = kFlagCollision | (framingErrors ? kFlagFramingError : kFlagNone);
        // Where the AND is one sender's own byte, that byte went through whole
        // and stays that sender's: the frame it belongs to keeps its source.
        auto rank = [&](const Part& p) {
            if (rx_ == RxState::Frame && p.source == rxSource_) return 0;
            return p.source >= 0 ? 1 : p.source == kSourcePc ? 2 : 3;
        };
        const Part* kept = nullptr;
        for (const Part& p : parts)
            if (p.byte == byte && (!kept || rank(p) < rank(*kept))) kept = &p;
        source = kept ? kept->source : kSourceCollision;
    } else if (parts.front().framingError && framingErrors) {
        flags = kFlagFramingError;
    }
    // Back-to-back bytes keep the line's pace: a wake-up late by less than a
    // byte time comes out of the next gap instead of adding up frame by frame,
    // and the byte is recorded and received at its slot. A wake later than
    // that sends the byte now, and the next ones whose slots it passed with it.
    const TimePoint due = std::max(nextSlot_, readyAt);
    const TimePoint slot = std::max(now - due < timing_.byte ? due : now, lastSlot_);
    nextSlot_ = due + timing_.byte;
    lastSlot_ = slot;
    lastByteAt_ = now;
    OnLineByte(slot, byte, flags, source);
    if (moduleByte && active_) {
        const size_t frameBytesSent = activePos_ - (active_->claim ? 1 : 0);
        if (activePos_ >= activeBytes_.size())
            FinishActive(now, false);
        else if (frameBytesSent >= active_->stallAfter)
            FinishActive(now, true);
    }
    return true;
}

void CSimulator::FinishActive(TimePoint now, bool stalled) {
    auto tx = active_;
    auto ex = tx->exchange;
    if (stalled) {
        // The module keeps the line (CTS low) for a while, then gives up.
        holding_ = true;
        holdUntil_ = now + timing_.stallHold;
        if (ex) {
            ex->done = ex->timedOut = true;
            if (ex->onDone) ex->onDone(*ex);
            changed_.notify_all();
        }
        return;
    }
    active_.reset();
    UpdateCts();
    if (!ex) return;
    ex->sent = true;
    pcWindow_ = ex;
    ScheduleAt(now + ex->timeout, ex.get(), [this, ex] {
        if (ex->done) return;
        ex->done = ex->timedOut = true;
        if (pcWindow_ == ex) pcWindow_.reset();
        if (ex->onDone) ex->onDone(*ex);
        changed_.notify_all();
    });
    changed_.notify_all();
}

void CSimulator::OnLineByte(TimePoint now, uint8_t byte, uint8_t flags, int source) {
    recording_.push_back({Ns(now), byte, flags, source});
    while (recording_.size() > recordingLimit_) recording_.pop_front();
    if (observer_) observer_(recording_.back());
    if (!unplugged_)
        for (const auto& fe : frontEnds_) fe->Deliver(byte, (flags & kFlagFramingError) != 0);

    if (flags & kFlagFramingError) {  // every receiver drops what it had
        if (rx_ == RxState::Frame) AbandonFrame(now);
        rx_ = RxState::Idle;
        stateQuiet_ = Nanos(0);
        return;
    }
    switch (rx_) {
        case RxState::Idle:
            if (byte == 0xFF) {
                stateQuiet_ = timing_.syncSilence;
            } else if (byte == 0xFE) {
                rx_ = RxState::Burst;
                stateQuiet_ = timing_.burstSilence;
                if (source == kSourcePc) OnBurstStart();
            } else if (byte < 0xF0) {
                rx_ = RxState::Frame;
                rxFrame_.assign(1, byte);
                rxSource_ = source;
                rxStart_ = now;
            }
            break;  // 0xFF (sync) and 0xF0-0xFD change nothing between frames
        case RxState::Frame:
            rxFrame_.push_back(byte);
            if (source != rxSource_) rxSource_ = kSourceCollision;
            if (rxFrame_.size() > 3 && rxFrame_.size() == rxFrame_[BusFrame::kLength]) {
                OnFrameComplete(now);
            } else if (rxFrame_.size() > kMaxUnfinishedFrame) {
                AbandonFrame(now);
                rx_ = RxState::Idle;
            }
            break;
        case RxState::Burst:
            break;  // answers to the detection burst
    }
}

LineFrame CSimulator::TakeRxFrame(TimePoint now) {
    LineFrame lf;
    lf.startNs = Ns(rxStart_);
    lf.endNs = Ns(now);
    lf.bytes = std::move(rxFrame_);
    rxFrame_.clear();
    lf.source = rxSource_;
    return lf;
}

void CSimulator::AbandonFrame(TimePoint now, bool stalled) {
    // The PC ends a frame whose bytes stopped only after its byte limit; a
    // claim before that would join the frame it still holds.
    stateQuiet_ = timing_.byteLimit + timing_.claimGap;
    LineFrame lf = TakeRxFrame(now);
    lf.stalled = stalled;
    frames_.push_back(std::move(lf));
    changed_.notify_all();
}

void CSimulator::OnFrameComplete(TimePoint now) {
    rx_ = RxState::Idle;
    LineFrame lf = TakeRxFrame(now);
    lf.complete = true;
    lf.checksumOk = FrameChecksumOk(lf.bytes.data(), lf.bytes.size());
    frames_.push_back(lf);
    while (frames_.size() > recordingLimit_ / 4 + 16) {
        frames_.pop_front();
        ++framesDropped_;
    }
    changed_.notify_all();

    const uint16_t dest = lf.Address();
    stateQuiet_ = dest == ADDRESS_REPLY ? timing_.replySilence : timing_.syncSilence;
    if (lf.source >= 0) {  // from a module
        if (dest == ADDRESS_REPLY) windowModule_ = nullptr;
        return;
    }
    if (lf.source == kSourceCollision) return;
    if (dest == ADDRESS_REPLY) {
        // The PC answers the module whose frame it is working on; 0xFF fill
        // before it is ignored. No other module's frame came after that one:
        // none may claim before the silence that ends the line's state, which
        // the PC's fill never lets come (a reply, too, carries no address).
        if (pcWindow_ && lf.checksumOk) {
            auto ex = std::move(pcWindow_);
            pcWindow_.reset();
            ex->reply = lf.bytes;
            ex->done = true;
            if (ex->onDone) ex->onDone(*ex);
            changed_.notify_all();
        }
        return;
    }
    if (dest == ADDRESS_STATUS_REQUEST) {
        if (lf.checksumOk) OnStatusRequest();
        return;
    }
    CSimModule* resetAnswerer = dest == ADDRESS_RESET ? FirstInResetLocked() : nullptr;
    for (const auto& m : modules_) {
        if (m->AddressLocked() != dest) continue;
        // Only one module in reset hears 0xDFF0: a second must not take the
        // first one's new address with it.
        if (dest == ADDRESS_RESET && m.get() != resetAnswerer) continue;
        if (m->OnPcFrame(lf.bytes, lf.checksumOk)) {
            windowModule_ = m.get();
            windowUntil_ = now + timing_.replyWindow;
        }
    }
}

CSimModule* CSimulator::FirstInResetLocked() const {
    CSimModule* first = nullptr;
    for (const auto& m : modules_) {
        if (!m->InResetLocked()) continue;
        if (!first || m->ResetOrderLocked() < first->ResetOrderLocked()) first = m.get();
    }
    return first;
}

void CSimulator::OnStatusRequest() {
    int rank = 0;
    for (auto* m : ByAddress(modules_))
        if (m->Kind() != StatusKind::OldStyle) m->OnStatusRequest(rank++);
}

void CSimulator::OnBurstStart() {
    int rank = 0;
    for (auto* m : ByAddress(modules_))
        if (m->AnswersBurst()) m->OnBurst(rank++);
}

void CSimulator::UpdateCts() {
    const bool high = !unplugged_ && !active_;
    if (high == ctsPublished_) return;
    ctsPublished_ = high;
    for (const auto& fe : frontEnds_) fe->PublishCts(high);
}

}  // namespace sim
