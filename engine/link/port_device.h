#pragma once
// The kernel port driver as the kernel-driver port sees it: four device
// requests on a handle to its device node. The real device calls ioctl on the
// node; tests put a device backed by the bus simulator in its place.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/link/bus_port.h"

namespace engine {

constexpr size_t kDriverVersionSize = 36;
constexpr size_t kDriverFrameSize = 512;

class IPortDevice {
public:
    virtual ~IPortDevice() = default;
    // The driver's version as a NUL-terminated text.
    virtual bool Version(char text[kDriverVersionSize]) = 0;
    // One bus transaction: the frame (its byte 2 is its length) and, when reply
    // is not null, the module's reply (256 bytes). *result is the driver's bus
    // result. False when the request itself failed.
    virtual bool Transact(const uint8_t* frame, uint8_t* reply, int* result) = 0;
    virtual bool KeepAllocation(bool on) = 0;
    virtual bool Statistics(BusStatistics* out) = 0;
    // Blocks until the driver has received a frame for a module address.
    virtual bool ReadFrame(uint8_t buffer[kDriverFrameSize]) = 0;
    // Releases a read that waits in ReadFrame on any handle of the device.
    virtual bool ReleaseRead() = 0;
};

// Opens one handle to the device; nullptr when it does not open.
using PortDeviceOpener = std::function<std::unique_ptr<IPortDevice>()>;

// The driver's device node, reached with ioctl. The requests carry their
// buffers themselves (no addresses of the caller's memory).
PortDeviceOpener KernelPortDeviceOpener(std::string devicePath);

// Request layouts of the device node.
#pragma pack(push, 1)
struct KxdTransactRequest {
    uint32_t kind;       // 0: transaction, 1: keep-allocation switch
    uint32_t keepOn;     // keep-allocation switch: 1 on, 0 off
    uint32_t wantReply;  // transaction: 1 when the reply is wanted
    int32_t result;      // written by the driver: the bus result
    uint8_t frame[256];
    uint8_t reply[256];  // written by the driver
};
#pragma pack(pop)
static_assert(sizeof(KxdTransactRequest) == 528);

}  // namespace engine
