#pragma once
// The engine-wide frame-received event and the hook through which received
// frames reach the engine's distribution. The serial port sets the event when a
// good frame for a module address completes and keeps a copy of that frame for
// distribution; the distribution thread takes the copy, distributes it and ends
// the round with EndDistribution. The kernel-driver port distributes on its own
// read thread through the same hook.

#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/link/bus_port.h"
#include "platform/sync/event.h"

namespace engine {

// Manual reset, not set at start. While it is set the serial port does not
// allocate the bus for requests.
platform::Event& FrameReceivedEvent();

// The engine core installs its DistributeFrame here; nullptr removes it. The
// frame (its byte 2 is its length) is valid only during the call.
using FrameDistributor = std::function<void(const uint8_t* frame)>;
void SetFrameDistributor(FrameDistributor distributor);
// Hands one frame to the installed distributor; nothing when none is installed.
// An exception thrown by the distributor is logged and stops here.
void DistributeFrame(const uint8_t* frame);

// For the distribution thread when FrameReceivedEvent is set: takes the port's
// pending frame, distributes it, and ends the round (the event stays set when
// another frame completed meanwhile). Returns the number of frames distributed.
int DistributeReceivedFrames(CBusPort& port);

// The distribution copy of a port: written by the receive thread when a frame
// completes, taken whole by the distribution thread.
class CReceivedFrameSlot {
public:
    // Copies the frame (byte 2 bytes), counts an overwrite when the previous
    // copy was never taken, and sets FrameReceivedEvent. Returns false when it
    // overwrote a frame.
    bool Publish(const uint8_t* frame);
    bool Take(uint8_t* out);
    void EndDistribution();
    uint32_t Overwritten() const;

private:
    mutable std::mutex mutex_;
    uint8_t frame_[kReceiveBufferSize] = {};
    bool pending_ = false;
    uint32_t overwritten_ = 0;
};

// Validation requests from modules (to 0x2999, selector 0x0890) carry a PIN in
// bytes 7 to 22. True when the buffer holds such a request, whatever its
// command or checksum.
bool HoldsValidationRequest(const uint8_t* buffer);
// Clears bytes 7 to 22 when the buffer holds a validation request.
void ClearPin(uint8_t* buffer);

}  // namespace engine
