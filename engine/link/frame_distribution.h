#pragma once
// The engine-wide frame-received event and the hook through which received
// frames reach the engine's distribution. The serial port queues a copy of
// every good frame for a module address and sets the event; the distribution
// thread takes the copies one at a time in arrival order, distributes each and
// ends the round with EndDistribution. The kernel-driver port distributes on
// its own read thread through the same hook.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/link/bus_port.h"
#include "platform/sync/event.h"

namespace engine {

// Manual reset, not set at start. Set while a received frame is queued or
// being distributed; meanwhile the serial port does not allocate the bus for
// requests.
platform::Event& FrameReceivedEvent();

// The engine core installs its DistributeFrame here; nullptr removes it. The
// frame (its byte 2 is its length) is valid only during the call.
using FrameDistributor = std::function<void(const uint8_t* frame)>;
void SetFrameDistributor(FrameDistributor distributor);
// Hands one frame to the installed distributor; nothing when none is installed.
// An exception thrown by the distributor is logged and stops here.
void DistributeFrame(const uint8_t* frame);

// What a frame the queue left undistributed tells the engine core (see
// CReceivedFrameQueue): its module sent it at `arrivedMs` (platform clock) and
// hears no answer. The core installs it with its distributor; nullptr removes
// it. Called on the receive thread, outside the queue's lock.
using UndistributedFrameHook = std::function<void(const uint8_t* frame, int64_t arrivedMs)>;
void SetUndistributedFrameHook(UndistributedFrameHook hook);

// For the distribution thread when FrameReceivedEvent is set: takes the port's
// oldest queued frame, distributes it, and ends the round (the event stays set
// while more frames are queued). Returns the number of frames distributed.
int DistributeReceivedFrames(CBusPort& port);

// The module addresses that have a mapping, counted by the COM server as it
// maps and unmaps (with the mapping's flags) and read by the received-frame
// queue without any lock.
void CountMappedAddress(uint32_t address, int delta, uint32_t flags = 0);
bool IsAddressMapped(uint16_t address);
// True while a mapping of the address keeps the bus allocated while its sink
// runs: a frame to it is a module's question whose answer the module waits
// for with the line held.
bool IsKeepAllocationMapped(uint16_t address);

// The serial port's received frames on their way to distribution: copies in
// arrival order, written by the receive thread, taken by the distribution
// thread. Bounded, so that a distribution that falls behind (a sink that takes
// its time) costs frames by a rule instead of the port's memory: when it is
// full, the oldest status frame (0xDF01/0xDF02, which the next status request
// asks for again) or frame to an address nobody maps goes; only when none such
// is queued, or coming, another frame goes (the oldest), logged '*' with its
// destination.
//
// A frame to a keep-allocation address that completes while another frame is
// being distributed is not queued: like the single receive buffer the
// distribution rule was written for, it is never distributed by itself. A
// reply handed over seconds later would reach whichever module holds the line
// then (a reply carries no module address), and its sink would start long
// after the module's last byte; the module sends its frame again after its
// wait, and that copy is handed over at once. The one exception is the
// asker's resend once its reply was withheld: the engine answers it itself,
// from the kept reply (see LookBeforeReply).
class CReceivedFrameQueue {
public:
    // About a second of frames on a full bus.
    static constexpr size_t kCapacity = 64;

    // Told under the queue's lock: on, before a frame whose module waits for a
    // keep-allocation sink's reply is handed over; off, when a distribution
    // ends with nothing queued. The serial port starts its 0xFF fill with the
    // module's last byte, not when the distribution thread reaches the sink,
    // and never leaves it on for a frame no sink took.
    void SetKeepAllocationHook(std::function<void(bool on)> hook) { keepHook_ = std::move(hook); }

    // Queues a copy of the frame (byte 2 bytes) and sets FrameReceivedEvent.
    // False when a frame (this one or a queued one) was dropped for room, or
    // when this one, for a keep-allocation address, came while another frame
    // was being distributed (logged 'P', counted in duringAnother, and told
    // to the undistributed-frame hook).
    bool Publish(const uint8_t* frame);
    // Copies the oldest frame into out (256 bytes) and clears the queue's copy
    // (a PIN in it goes with it); its distribution runs until EndDistribution.
    // False when nothing is queued.
    bool Take(uint8_t* out);
    // Ends one distribution: clears FrameReceivedEvent unless frames are queued.
    void EndDistribution();
    DroppedFrames Dropped() const;

    // The line after a frame: every frame queued or being distributed is
    // marked by the first frame after it that may wait for a reply of its own
    // (see LineIntrusion); Take hands the taken frame's mark over to
    // LookBeforeReply. A frame with the marked frame's own bytes (its
    // module's resend, which the reply answers) marks nothing, nor does a
    // status frame or a frame to an address no keep-allocation mapping has.
    // The receive thread tells of a frame cut by an error (its bytes so far).
    void NoteCutFrame(const uint8_t* bytes, size_t length);
    // The receive thread tells of a frame to a keep-allocation address as soon
    // as its address is complete (its second byte): it marks at once, for the
    // reply may be about to go while the rest of it is still on the line.
    // The mark stands until the frame ends: completed with the marked frame's
    // own bytes it goes, completed with others or cut it stays.
    void NoteFrameStart(const uint8_t* bytes);
    // The last look before a reply to the frame taken last goes on the line:
    // true, with the first such frame, when the line has carried (or is
    // carrying) a frame since that one completed that may wait for a reply
    // itself; the reply is then withheld. A frame with the asked frame's bytes
    // that completes after a withholding comes from the asker: it is queued
    // although the distribution still runs, and the kept reply answers it.
    bool LookBeforeReply(LineIntrusion* out);
    // The engine's own request looks last too: true when no frame is queued
    // or being distributed and `rest` (the port's own facts, read under the
    // same lock, which the receive thread holds while it hands a frame over)
    // holds.
    bool QuietFor(const std::function<bool()>& rest) const;
    // The address of the frame being distributed (0x0000 when none is), for
    // the log lines of its reply.
    uint16_t DistributedAddress() const;

private:
    // The queued frame to drop for room: its place in order_, or count_ for
    // the one arriving; -1 when none may be dropped without a line.
    int DroppableIndex(const uint8_t* arriving) const;
    void RemoveAt(size_t index);
    // Under the lock: queues a copy, making room by the rule above.
    void Queue(const uint8_t* frame, bool* dropped, bool* droppedOther, uint16_t* droppedAddress);

    // Under the lock: marks every frame queued or being distributed that is
    // not marked yet and whose bytes are not these (a frame still coming
    // marks them all); a mark of the frame still coming is settled by how it
    // ended.
    void Mark(const uint8_t* bytes, size_t length, bool cut, bool coming = false);
    // Under the lock: the frame still coming completed with these bytes.
    void SettleComing(const uint8_t* frame);

    struct LineMark {
        bool set = false;
        LineIntrusion by;
    };

    mutable std::mutex mutex_;
    uint8_t slots_[kCapacity][kReceiveBufferSize] = {};
    LineMark marks_[kCapacity];  // by slot
    // The frame being distributed (cleared when its distribution ends) and its mark.
    uint8_t current_[kReceiveBufferSize] = {};
    LineMark currentMark_;
    uint8_t order_[kCapacity] = {};  // slot numbers, oldest first
    size_t count_ = 0;
    bool distributing_ = false;  // from Take to EndDistribution
    bool withheld_ = false;      // a look withheld a reply to the frame taken last
    std::function<void(bool)> keepHook_;
    uint64_t freeSlots_ = ~uint64_t{0};
    DroppedFrames dropped_;
};

// Validation requests from modules (to 0x2999, selector 0x0890) carry a PIN in
// bytes 7 to 22. True when the buffer holds such a request, whatever its
// command or checksum.
bool HoldsValidationRequest(const uint8_t* buffer);
// Clears bytes 7 to 22 when the buffer holds a validation request.
void ClearPin(uint8_t* buffer);

}  // namespace engine
