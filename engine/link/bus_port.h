#pragma once
// The engine's port to the module bus: the serial port (the bus interface on a
// COM port) or the kernel-driver port. The rest of the engine sees only this
// interface: requests and replies through Transact, received frames through the
// distribution hand-off, statistics for the main window, old-style detection
// for the status engine.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/archive/object.h"
#include "platform/com/engine_interfaces.h"
#include "platform/sync/event.h"

namespace engine {

// Results of Transact (also the causes that end a transaction).
constexpr int BUS_OK = 0;
constexpr int BUS_DELTATIMEOUT = 4;
constexpr int BUS_CS = 8;
constexpr int BUS_FR = 16;
constexpr int BUS_TIMEOUT = 32;
constexpr int BUS_OFFLINE = 17;

// A result's name as the link's log lines give it ("DELTATIMEOUT", "Offline", ...).
const char* BusResultText(int result);

// Seven 32-bit values, in this order; the kernel driver fills it as 28 bytes.
struct BusStatistics {
    uint32_t bytesReceived;
    uint32_t goodFrames;
    uint32_t timeouts;
    uint32_t framingErrors;
    uint32_t checksumErrors;
    uint32_t loadPercent;
    uint32_t busOnline;
};
static_assert(sizeof(BusStatistics) == 28);

// One module found by old-style detection: the engine's module list entry
// (address, then the type name, not terminated when all 16 characters are used).
using ModuleListEntry = platform::ModuleListEntry;

constexpr int kOldPnpCapacity = 32;

// What a call of the old-style detection came to.
enum class OldPnpScan {
    // The burst went: the table holds what it found.
    Issued,
    // This port has nothing to detect now (the kernel-driver port, detection
    // switched off with [Net] DisableFramePNP, the port closed or the bus
    // offline): the table is empty.
    NothingToDetect,
    // Nothing was sent: the modules' answers to a status request or a text
    // poll may still come, the line was not had within the bound, or a stop
    // came. The table keeps its contents; the caller asks again later.
    PutOff,
};

constexpr size_t kReceiveBufferSize = 256;

// Received frames that distribution fell too far behind to take.
struct DroppedFrames {
    // Status frames (0xDF01/0xDF02, asked for again) and frames to unmapped addresses.
    uint32_t statusOrUnmapped = 0;
    // Any other frame (each logged '*').
    uint32_t others = 0;
    // Frames to a keep-allocation address that came while another frame was
    // being distributed (each logged 'P'; their modules send them again).
    uint32_t duringAnother = 0;
};

// A frame heard on the line after the frame being distributed completed, that
// may wait for a reply itself: a frame to an address mapped with
// MAP_KEEP_ALLOCATION whose bytes are not the distributed frame's (from its
// second byte on, while the rest of it may still be coming), or a frame cut by
// a checksum, framing or time-out error. A reply sent now would reach its
// module, not the one that asked.
struct LineIntrusion {
    bool cut = false;     // ended by an error: `length` bytes of it were heard
    bool coming = false;  // not complete yet: its first `length` bytes were heard
    uint8_t length = 0;   // bytes kept below (the whole frame when neither)
    uint8_t bytes[kReceiveBufferSize] = {};
};

// Called (from the port's own threads) whenever the statistics change; it must
// return quickly and never call back into the port.
using StatisticsCallback = std::function<void()>;

class CBusPort : public platform::CObject {
public:
    explicit CBusPort(std::string portName);
    ~CBusPort() override;

    virtual bool Open() = 0;
    virtual void Close() = 0;
    // The engine is stopping: a request waiting on the bus ends at once and
    // every later one fails (BUS_OFFLINE) until the port is closed, so that no
    // thread the stop joins is still waiting for the bus.
    virtual void StopRequests() = 0;
    virtual void ResetStatistics() = 0;
    virtual std::string GetDisplayName() = 0;
    // Sends one frame (its byte 2 is its length) and waits for the outcome. A
    // reply buffer (at least 256 bytes) asks for the module's reply.
    virtual int Transact(const uint8_t* frame, uint8_t* reply) = 0;
    virtual void SetKeepAllocation(bool on) = 0;
    // The port's receive buffer. Distribution does not read it: it takes its own
    // copy with TakeReceivedFrame.
    virtual const uint8_t* GetReceivedFrame() const = 0;
    // Old-style detection; a wait inside it also ends when abort is set. It
    // waits for the line at most withinMs (negative: the port's own bound of
    // an allocation) and never for the modules' answers to come.
    virtual OldPnpScan ScanOldPnp(platform::Event* abort = nullptr, int64_t withinMs = -1) = 0;
    virtual void GetStatistics(BusStatistics* out) = 0;
    virtual int GetPeakChunk() { return 0; }

    // Distribution hand-off (ports that signal the frame-received event): copies
    // the oldest received frame not taken yet into out (256 bytes); false when
    // there is none.
    virtual bool TakeReceivedFrame(uint8_t* /*out*/) { return false; }
    // Ends one distribution: clears the frame-received event unless more
    // frames wait (the oldest of them is distributed next).
    virtual void EndDistribution() {}
    // Received frames dropped because distribution fell behind.
    virtual DroppedFrames GetDroppedFrames() const { return {}; }
    // Sends a sink's reply (to 0x0000) to the module whose frame was taken
    // last, as Transact does, unless the last look at the line, taken after
    // the wait for CTS right before the reply's first byte, finds that the
    // line has carried a frame since that one completed that may wait for a
    // reply itself: then nothing is sent (keep-allocation ends all the same),
    // *withheld is true and *other holds the first such frame. Ports that do
    // not hand frames over this way keep no mark and always send.
    virtual int ReplyToTheAsker(const uint8_t* reply, bool* withheld, LineIntrusion* /*other*/) {
        *withheld = false;
        return Transact(reply, nullptr);
    }

    // Replaces the main window's notification of statistics changes; nullptr
    // clears it. After it returns the old callback is no longer running.
    void SetStatisticsCallback(StatisticsCallback callback);

    // Old-style detection result: entries 0..count-1.
    int OldPnpCount() const { return oldPnpCount_; }
    const ModuleListEntry& OldPnpEntry(int i) const { return oldPnp_[static_cast<size_t>(i)]; }
    const std::string& PortName() const { return portName_; }

protected:
    void NotifyStatistics();

    std::string portName_;
    int oldPnpCount_ = 0;
    std::array<ModuleListEntry, kOldPnpCapacity> oldPnp_{};

private:
    std::mutex callbackMutex_;
    StatisticsCallback callback_;
};

// Creates the port a [Net] Port value names: "KXD..." the kernel-driver port,
// "COM..." the serial port (device from [Ports] of iniFile); nullptr for any
// other value. The value is upper-cased first. The port is not open yet.
std::unique_ptr<CBusPort> CreateBusPort(const std::string& portValue, const std::string& iniFile);

}  // namespace engine
