#pragma once
// The serial bus port: the bus interface hangs on a serial line. Every byte any
// station sends comes back to the PC, its own included; a receive thread turns
// that stream into frames with a small state machine, callers allocate the bus
// with sync bytes while CTS says it is free, send their frame and wait for its
// echo or the module's reply.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/link/bus_port.h"
#include "engine/link/frame_distribution.h"
#include "platform/serial/serial_line.h"
#include "platform/sync/event.h"
#include "support/log_writer.h"

namespace engine {

// Receive states.
enum RxState : int {
    RX_IDLE = 0,
    RX_SYNC = 1,
    RX_FRAME_START = 2,
    RX_MODULE_FRAME = 3,
    RX_MODULE_FRAME_DONE = 4,
    RX_PC_FRAME = 5,
    RX_PC_FRAME_DONE = 6,
    RX_PNP_BURST = 7,
    RX_PNP_DONE = 8,
    RX_ERROR = 9,
};

// Bounds on waits that would otherwise never end.
struct ComBusPortLimits {
    // AllocateBus gives up after this long. While a full bus (256 modules)
    // answers a status request, status frames follow each other too closely
    // for the port to fall idle for about 9 s; a request waits through that.
    int64_t allocateMs = 30000;
    int64_t syncMs = 2000;               // WaitCtsSendSync likewise
    int64_t transactIdleMs = 1000;       // a transaction ends when no byte came for this long
    // ... and after this long in all: on a line that other modules keep busy
    // the idle bound never comes, and an echo or reply lost in a garbled frame
    // would hold the waiting thread (for a reply, distribution) for good. The
    // longest transaction, a 255-byte request, a second of silence before the
    // reply and a 255-byte reply, takes about 1.3 s.
    int64_t transactMaxMs = 2000;
    int64_t busOnlineAfterCtsMs = 4000;  // CTS low without change: offline after this long
    // How long the receive states wait for the next byte: a module's reply
    // after a request that waits for it, and each further byte of a frame (or
    // a frame after its sync). A simulated bus on a loaded test machine is
    // given more. (After any other frame to a module the line counts as free
    // again after 50 ms of silence.)
    int64_t replyMs = 50;
    int64_t frameByteMs = 50;
    // A reply to a module's question, and the engine's own request, look
    // last for another module's frame. A module that had the line while CTS
    // was low has sent its frame by the time CTS rises, but a loaded
    // machine's serial driver may hand its bytes on well after the CTS
    // change; the look waits for the first of them this long at most (the
    // asker waits its ModuleWait, 3 s by default).
    int64_t lateBytesMs = 500;
    // The modules answer a status request one after another, each once the
    // line has been quiet for its claim gap after the line's state ended (50
    // ms after a frame to a module); one busy with an exchange of its own
    // answers after it; a module answers its text poll likewise. Once the
    // line has been silent this long after the request or poll (the longest
    // silence by which a receive state ends), the answers that come have
    // come. The detection burst, which takes every byte until its own
    // silence for an address, goes only then.
    int64_t statusAnswersMs = 300;
};

// The engine's limits. End-to-end tests run the engine program against the bus
// simulator on a loaded machine and lengthen the reply wait and the wait between
// a frame's bytes with $VANTOR_TEST_BUS_WAIT_MS (50 to 5000); any other value
// keeps the defaults.
ComBusPortLimits ComBusPortLimitsFromEnvironment();

class CComBusPort : public CBusPort, public support::CDumpable {
public:
    using LineOpener = std::function<std::unique_ptr<platform::SerialLine>(std::string* error)>;

    // The engine's port: the line is the COM port name resolved through [Ports]
    // of iniFile, which also holds [Net] DisableFramePNP; the limits from the
    // environment.
    CComBusPort(std::string portName, std::string iniFile);
    // A port on whatever line the opener gives (tests, the simulator).
    CComBusPort(std::string portName, std::string iniFile, LineOpener opener,
                ComBusPortLimits limits = {});
    ~CComBusPort() override;

    bool Open() override;
    void Close() override;
    void StopRequests() override;
    void ResetStatistics() override;
    std::string GetDisplayName() override;
    int Transact(const uint8_t* frame, uint8_t* reply) override;
    void SetKeepAllocation(bool on) override;
    const uint8_t* GetReceivedFrame() const override { return rxBuffer_; }
    OldPnpScan ScanOldPnp(platform::Event* abort = nullptr, int64_t withinMs = -1) override;
    void GetStatistics(BusStatistics* out) override;
    int GetPeakChunk() override { return static_cast<int>(periodChunk_.load()); }

    bool TakeReceivedFrame(uint8_t* out) override { return received_.Take(out); }
    void EndDistribution() override { received_.EndDistribution(); }
    DroppedFrames GetDroppedFrames() const override { return received_.Dropped(); }
    int ReplyToTheAsker(const uint8_t* reply, bool* withheld, LineIntrusion* other) override;

    // The dump written with the "CS", "FR" and "TO" lines.
    void Dump(std::ostream& dc) const override;

    // Sends the CMD_READ_TYPE request and copies the 16-character type name
    // (empty unless BUS_OK). Returns the Transact result.
    int ReadModuleType(uint16_t address, char type[16]);

    bool IsBusOnline();
    int CurrentRxState() const { return rxState_.load(); }
    // CTS falls the receive thread has seen.
    uint32_t CtsFallsSeen() const { return ctsFalls_.load(); }
    // Looks past a receive state's deadline (the receive thread was not
    // running at it) that found bytes on the line, by how they were dated.
    struct LateLooks {
        uint32_t inTime = 0;
        uint32_t late = 0;     // the state timed out
        uint32_t undated = 0;  // the line was not found still delivering: taken as in time
    };
    LateLooks GetLateLooks() const { return {lateInTime_, lateLate_, lateUndated_}; }
    const std::string& LastOpenError() const { return openError_; }

private:
    // The receive fuzz harness drives the receive states on its own thread,
    // with no receive thread running (fuzz/bus_receive_fuzz.cpp).
    friend class CComBusReceiveProbe;

    // Completion causes beyond the bus results: the port was closed meanwhile.
    static constexpr uint32_t kCauseClosed = 0x100;

    // Caller side.
    bool WriteBytes(const uint8_t* data, size_t count);
    bool WriteSync();
    void AnswerSync();
    // Keep-allocation on and one 0xFF out, for a frame whose module waits for
    // a keep-allocation sink's reply.
    void StartFill();
    bool IsCtsHigh();
    // Every wait ends early when `cut` is set: stop_ for a request (refused
    // from the stop on), closed_ for a reply (which a stop still lets out).
    bool WaitCtsSendSync(platform::Event& cut);
    // WaitCtsSendSync for a reply that looks last: once the receive thread
    // has read the start of what every module sent since a CTS fall it saw
    // (bounded by lateBytesMs), with the sync again after any such wait. The
    // fill goes on meanwhile: the line is still the asker's.
    bool WaitCtsSendSyncAfterTheLine(const char* to);
    // True when every CTS fall seen has had a frame's start or end (or a
    // detection burst's end) read after it.
    bool FallsRead() const { return ctsFallsRead_.load() == ctsFalls_.load(); }
    // A wait for the bytes after a CTS fall ran to its bound: the falls seen
    // by then count as read.
    void CountFallsRead(uint32_t falls);
    // The wait of one reply or request for the bytes after the CTS falls it
    // sees, bounded by lateBytesMs from its first wait.
    struct FallsWait {
        int64_t fromMs = -1;
        bool open = false;
    };
    // True when the falls are read, or count as read at the wait's bound;
    // each wait taken is logged 'P' as it ends ("reply" or "request" to `to`).
    bool FallsSettled(FallsWait& wait, const char* who, const char* to);
    // Allocates the bus, takes the last look after the sync's echo and then
    // `take` (which opens the caller's wait); a failed look or take costs a
    // new round. `to` names the request in the log. It gives up at the
    // deadline (negative: allocateMs from now).
    bool AllocateBus(const char* to, const std::function<bool()>& take, int64_t deadlineMs = -1);
    // The request's last look, after its sync's echo: nothing else wants the
    // line and nothing has been heard since.
    bool LineIsTheRequests();
    // Opens the waiter for a request (its frame for the echo it waits for);
    // false while a reply is under way.
    bool BeginRequestWait(const uint8_t* frame, bool wantsReply);
    // Marks a reply under way once no other wait is open and no detection
    // burst takes its answers (waiting for both to end meanwhile); false when
    // the port closes or that wait outlasts its bound. Until EndReply no
    // request opens its wait or takes the line.
    bool TakeTheWaiterForAReply();
    // A status request or a text poll was heard on the line and the line has
    // not yet been silent for statusAnswersMs since: the modules' answers may
    // still come.
    bool StatusAnswersOwed();
    // Status requests heard up to `heard` have had their answers.
    void EndStatusRounds(uint32_t heard);
    void EndBurst();
    void OpenReplyWait();
    void EndReply();
    uint32_t WaitCompletion(platform::Event& cut);
    int FinishRequest(uint32_t cause, const uint8_t* frame, uint8_t* reply, const char* who);
    // A frame to 0x0000; with `withheld`, a sink's reply that the last look may withhold.
    int SendReply(const uint8_t* frame, bool* withheld, LineIntrusion* other);

    // Receive thread.
    void CommEventThread(std::stop_token st);
    void NetLoadThread();
    void OnCtsChange(bool high);
    // Takes every byte the line holds; returns how many.
    size_t ReadAvailable();
    // The same in two steps: the items the line holds appended to `items`
    // (returns how many bytes), then passed through the receive step.
    size_t TakeAvailable(std::vector<platform::LineRx>& items);
    void Feed(const std::vector<platform::LineRx>& items);
    // Bytes of the frame coming in that are still to come before its last
    // one (0 outside a frame or when its length cannot end it).
    int64_t BytesBeforeLast() const;
    void ReceiveStep(uint8_t byte);
    void AccumulateFrameByte(uint8_t byte);
    void CollectBurstByte(uint8_t byte);
    void OnFramingError();
    void OnStateTimeout();
    void SetRxState(int state);
    int64_t GetStateWait(int state);
    void Complete(uint32_t cause);
    void EndFrame();

    static bool VerifyFrameChecksum(const uint8_t* frame);

    const std::string iniFile_;
    LineOpener opener_;
    const ComBusPortLimits limits_;
    std::unique_ptr<platform::SerialLine> line_;
    std::string openError_;
    // The line's far end is gone (a pulled USB adapter, a closed pty): its CTS
    // counts as low from then on, so the bus goes offline as when the bus
    // interface is pulled.
    std::atomic<bool> lineGone_{false};

    // Receive state, owned by the receive thread.
    std::atomic<int> rxState_{RX_IDLE};
    std::atomic<uint32_t> rxLength_{0};  // 8-bit counter, kept in a wider atomic for readers
    uint8_t rxBuffer_[kReceiveBufferSize] = {};
    uint8_t burstHigh_ = 0;

    // Transaction waiter.
    std::mutex waitMutex_;
    bool waiting_ = false;
    bool waitingReply_ = false;  // the wait is a reply's, which StopRequests leaves alone
    // A reply holds the line from its last look until its wait ends; the
    // waiter is then its own. Written under waitMutex_, read by
    // AllocateBus's look without it.
    std::atomic<bool> replyUnderWay_{false};
    // From the detection's 0xFE until the burst's silence ended it: every
    // byte on the line is taken for an address, so no reply goes meanwhile.
    // Under waitMutex_.
    bool burstUnderWay_ = false;
    // A request's own frame, which its echo must repeat: a frame heard
    // before that echo is another station's, never the request's echo or
    // its reply.
    uint8_t requestFrame_[kReceiveBufferSize] = {};
    bool echoHeard_ = false;
    uint32_t mask_ = 0;
    uint32_t cause_ = 0;
    uint8_t replyCopy_[kReceiveBufferSize] = {};
    platform::Event completion_{true};

    platform::Event busFree_{true};
    platform::Event pnpKeeper_{true};
    platform::Event idle_{true};
    platform::Event sync_{true};
    // Set by StopRequests and Close: ends the net-load thread and every
    // allocation, sync and wait of a request.
    platform::Event stop_{true};
    // Set by Close alone: a sink's reply already on its way when the engine
    // began to stop still goes, so that a record stored in the stop is
    // acknowledged; only the closing line ends its waits.
    platform::Event closed_{true};
    platform::FdEvent commStop_;
    platform::Event started_{true};  // the receive thread polls it with the line

    std::recursive_mutex transactionLock_;
    std::mutex ioLock_;

    std::atomic<uint32_t> bytesReceived_{0};
    std::atomic<uint32_t> goodFrames_{0};
    std::atomic<uint32_t> checksumErrors_{0};
    std::atomic<uint32_t> framingErrors_{0};
    std::atomic<uint32_t> timeouts_{0};
    std::atomic<uint32_t> loadPercent_{0};
    std::atomic<uint32_t> biggestChunk_{0};
    std::atomic<uint32_t> periodChunk_{0};
    std::atomic<uint32_t> lateInTime_{0};
    std::atomic<uint32_t> lateLate_{0};
    std::atomic<uint32_t> lateUndated_{0};

    std::atomic<bool> keepAllocation_{false};
    // The fill was started for a received frame: it ends with its distribution.
    std::atomic<bool> fillForFrame_{false};
    std::atomic<int64_t> lastCtsChangeMs_{0};
    // CTS falls the receive thread saw, and the count when it last read the
    // start of a frame (or the end of one) after them: a fall not yet
    // followed by its module's bytes is a frame still on its way.
    std::atomic<uint32_t> ctsFalls_{0};
    std::atomic<uint32_t> ctsFallsRead_{0};
    std::atomic<int64_t> lastByteMs_{0};
    // Frames the modules answer on their own that were heard on the line
    // (status requests to 0xDF00 and text polls), and how many of them had
    // their answers by a silence of statusAnswersMs after them.
    std::atomic<uint32_t> statusRequestsHeard_{0};
    std::atomic<uint32_t> statusRoundsEnded_{0};

    std::mutex burstMutex_;
    std::set<uint32_t> burst_;

    CReceivedFrameQueue received_;
    std::jthread commThread_;
    std::jthread loadThread_;
    std::atomic<bool> open_{false};
    std::mutex openMutex_;
};

}  // namespace engine
