// The simulated module bus: one shared half-duplex line on which every station
// hears every byte (its own included), the modules on it, the PC's front ends,
// the recording, CTS and the fault injection.
#pragma once

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "sim/front_end.h"
#include "sim/sim_bus.h"
#include "sim/sim_module.h"
#include "sim/sim_types.h"

namespace sim {

class CSimulator;

// A dispense in progress; the simulator owns its worker thread.
class CDispense {
public:
    // Waits up to `timeoutMs` (negative: without limit); nullopt while still running.
    std::optional<DispenseResult> Wait(int64_t timeoutMs = -1);
    bool Finished() const;

private:
    friend class CSimulator;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::optional<DispenseResult> result_;
};

class CSimulator : private CSimBus {
public:
    // A simulator whose time moves only in RunFor, on the caller's thread.
    struct ManualClock {};

    explicit CSimulator(SimTiming timing = SimTiming::Accelerated());
    CSimulator(SimTiming timing, ManualClock);
    ~CSimulator() override;
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    // Modules. The address defaults to the family's first free one. Throws
    // std::invalid_argument for an unknown family or a taken address.
    CSimModule& AddModule(const ModuleConfig& config);
    CSimModule& AddModule(const std::string& type, std::optional<uint16_t> address = std::nullopt);
    // By working address (0xDFF0 finds a module in reset), else a module held
    // in reset by the address it returns to.
    CSimModule* FindModule(uint16_t address);
    std::vector<CSimModule*> Modules();

    // Front ends; may be opened before or after Start.
    SocketPairPcEnd OpenSocketPair();
    // Opens a pseudo-terminal and its CTS socket at `ctsPath`; returns the slave's path.
    std::string OpenPty(const std::string& ctsPath);

    void Start();
    void Stop();  // joins every worker; idempotent
    // With a manual clock, instead of Start: moves the time by `duration`,
    // from one due event to the next, taking what the PC front ends wrote.
    void RunFor(Nanos duration);

    // Dispensing: runs the road on a worker thread. Throws std::invalid_argument
    // for an unknown module or point.
    std::shared_ptr<CDispense> StartDispense(uint16_t module, const DispenseSpec& spec);

    // The recording. Times are nanoseconds since construction.
    std::vector<LineByte> Recording() const;
    std::vector<LineFrame> Frames() const;
    // Frames recorded so far, counting those the limit dropped: a mark for WaitForFrame.
    size_t FrameCount() const;
    void ClearRecording();
    void SetRecordingLimit(size_t bytes);  // oldest entries go first; default 1,000,000
    // Called on the bus thread for every byte (bussim writes its record file with
    // it), and once for each frame a pause cut (flags kFlagStall, no byte).
    void SetByteObserver(std::function<void(const LineByte&)> observer);
    // Waits until a frame matching `pred` has been recorded (searching from
    // the mark `fromIndex` of FrameCount()); returns it, or nullopt after `timeoutMs`.
    // `pred` sees each frame once, in the order recorded.
    std::optional<LineFrame> WaitForFrame(const std::function<bool(const LineFrame&)>& pred,
                                          int64_t timeoutMs, size_t fromIndex = 0);

    // CTS as the PC sees it: low while a module holds the line or while unplugged.
    bool CtsHigh() const;
    // Unplugged: CTS held low, the PC hears nothing and its bytes reach nobody.
    void SetUnplugged(bool unplugged);

    // Faults on the line. Raw bytes from no station (0xF0-0xFD between frames, a
    // frame with a length byte of 3 or less, ...), optionally marked as framing
    // errors (heard as such only where every PC front end can carry one).
    void InjectRaw(const std::vector<uint8_t>& bytes, bool framingError = false);
    // The next module transmission collides with `byte` on its first byte.
    void InjectCollision(uint8_t byte = 0x00);

    const SimTiming& Timing() const override { return timing_; }
    int64_t NowNs() const;

private:
    struct Timer {
        const void* owner;
        std::function<void()> fn;
    };
    enum class RxState { Idle, Frame, Burst };

    // CSimBus
    TimePoint Now() const override {
        return manual_ ? epoch_ + Nanos(manualNs_.load()) : SimClock::now();
    }
    CBusMutex& Mutex() override { return mu_; }
    std::condition_variable_any& Changed() override { return changed_; }
    bool Stopping() const override { return stopping_; }
    void QueueTx(std::shared_ptr<ModuleTx> tx) override;
    bool CancelTx(const std::shared_ptr<ModuleTx>& tx) override;
    void ScheduleAt(TimePoint t, const void* owner, std::function<void()> fn) override;
    void Wake() override;

    void Run(std::stop_token stop);
    // Reads every front end that poll found readable onto the PC's queue, ready from `now`.
    void TakePcBytes(const std::vector<pollfd>& fds, TimePoint now);
    TimePoint Step(TimePoint now);  // does what is due; returns the next deadline
    void RunTimers(TimePoint now);
    void CheckSilence(TimePoint now);
    void StartModuleTx(TimePoint now);
    // A PC 0xFF between frames is next on the line: a claim armed to meet it may start.
    bool PcSyncNext(TimePoint now) const;
    // The quiet a claim waits for, and whether it may start now.
    Nanos ClaimQuiet(const ModuleTx& tx) const;
    bool MayClaim(TimePoint now, const ModuleTx& tx) const;
    bool ReadyToSend(TimePoint now) const;
    // One byte slot; false when nothing was ready.
    bool EmitSlot(TimePoint now);
    // Whether a framing error reaches every station: only when every PC front
    // end open can carry one.
    bool FramingErrorsHeard() const;
    // A late wake inside a frame past the PC's byte limit: the frame stops
    // there for every station. A module's sender stops with it; of the PC's,
    // the bytes still queued for it are not sent.
    void CutPausedFrame(TimePoint now);
    void CutPausedPcFrame(TimePoint now);
    // How many of the PC's queued bytes belong to the frame the line is in:
    // those that waited through the pause, up to the frame's length.
    size_t PcFrameBytesQueued(TimePoint now) const;
    void FinishActive(TimePoint now, bool stalled);
    void OnLineByte(TimePoint now, uint8_t byte, uint8_t flags, int source);
    void OnFrameComplete(TimePoint now);
    void AbandonFrame(TimePoint now, bool stalled = false);
    // The frame the receiver holds, as the recording keeps it; the receiver starts empty.
    LineFrame TakeRxFrame(TimePoint now);
    void OnBurstStart();
    void OnStatusRequest();
    // The module held in reset longest: the one that answers at 0xDFF0.
    CSimModule* FirstInResetLocked() const;
    void UpdateCts();
    bool TxPending() const;
    bool WindowOpen(TimePoint now) const;
    uint16_t FreeAddress(uint16_t from) const;
    int64_t Ns(TimePoint t) const { return std::chrono::duration_cast<Nanos>(t - epoch_).count(); }

    const SimTiming timing_;
    const bool manual_ = false;
    std::atomic<int64_t> manualNs_{0};
    const TimePoint epoch_;
    mutable CBusMutex mu_;
    std::condition_variable_any changed_;
    bool stopping_ = false;
    bool started_ = false;
    int wakeFd_ = -1;

    std::vector<std::unique_ptr<CSimModule>> modules_;
    std::vector<std::unique_ptr<CSimFrontEnd>> frontEnds_;

    // Transmission.
    std::deque<uint8_t> pcQueue_;
    std::deque<std::pair<uint8_t, bool>> phantom_;
    // Since when the first byte of each queue could go (it came while the queue was empty).
    TimePoint pcReadyAt_{};
    // The latest read of the PC's bytes: the wake that read them, and how many.
    // What a wake read was written while the line thread was away.
    TimePoint pcReadAt_{};
    size_t pcReadCount_ = 0;
    TimePoint phantomReadyAt_{};
    bool holdPcSlot_ = false;  // the PC's next byte waits one slot (a claim met its sync)
    std::deque<std::shared_ptr<ModuleTx>> pending_;
    std::shared_ptr<ModuleTx> active_;
    std::vector<uint8_t> activeBytes_;  // with the claim byte
    size_t activePos_ = 0;
    TimePoint activeFirstByte_{};
    TimePoint holdUntil_{};  // a stalled transmission keeps the line until then
    bool holding_ = false;
    std::optional<uint8_t> collision_;
    TimePoint nextSlot_{};
    TimePoint lastSlot_{};    // the time the last byte was recorded at
    TimePoint lastByteAt_{};  // when the last byte went out

    // What every station's receiver makes of the line.
    RxState rx_ = RxState::Idle;
    // The silence that ends the receive state the line is in (0: only the claim gap).
    Nanos stateQuiet_{0};
    std::vector<uint8_t> rxFrame_;
    int rxSource_ = kSourcePc;
    TimePoint rxStart_{};

    // The addressee of a PC request owns the line for its reply window. The
    // module whose frame awaits the PC's reply takes the next good reply to
    // 0x0000. Another module's frame can come between only after the silence
    // that ends the line's state (the PC kept no fill): the line has then gone
    // on to that frame, and so does the reply, which carries no address.
    CSimModule* windowModule_ = nullptr;
    TimePoint windowUntil_{};
    std::shared_ptr<PcExchange> pcWindow_;

    bool unplugged_ = false;
    bool ctsPublished_ = true;

    std::multimap<TimePoint, Timer> timers_;

    std::deque<LineByte> recording_;
    std::deque<LineFrame> frames_;
    size_t recordingLimit_ = 1000000;
    size_t framesDropped_ = 0;
    std::function<void(const LineByte&)> observer_;

    std::list<std::pair<std::shared_ptr<CDispense>, std::jthread>> workers_;
    std::jthread thread_;
};

}  // namespace sim
