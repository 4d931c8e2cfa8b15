#pragma once
// The kernel-driver port: a kernel port driver does the link level; requests go
// down as device requests on the caller's thread, and a read thread hands each
// frame the driver received for a module address to distribution.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/link/bus_port.h"
#include "engine/link/port_device.h"
#include "platform/sync/event.h"

namespace engine {

class CDriverBusPort : public CBusPort {
public:
    // The device is the first four characters of the port name ("KXD12" uses
    // KXD1), resolved through [Ports] of iniFile.
    CDriverBusPort(std::string portName, const std::string& iniFile);
    CDriverBusPort(std::string portName, PortDeviceOpener opener);
    ~CDriverBusPort() override;

    bool Open() override;
    // Releases the read thread's pending read (through a new handle, or the
    // port's own when the device node is gone) and joins the thread. A driver
    // that never releases it leaves the thread behind, logged, cut off from
    // the port.
    void Close() override;
    void StopRequests() override { stopping_ = true; }
    void ResetStatistics() override {}
    std::string GetDisplayName() override;
    int Transact(const uint8_t* frame, uint8_t* reply) override;
    // A sink's reply still goes after StopRequests, until Close.
    int ReplyToTheAsker(const uint8_t* reply, bool* withheld, LineIntrusion* other) override;
    void SetKeepAllocation(bool on) override;
    const uint8_t* GetReceivedFrame() const override { return rxBuffer_; }
    // The driver detects nothing old-style.
    OldPnpScan ScanOldPnp(platform::Event* = nullptr, int64_t = -1) override { return OldPnpScan::NothingToDetect; }
    void GetStatistics(BusStatistics* out) override;

    // How long Close keeps releasing the read before it gives up on it.
    static constexpr int64_t kReleaseMs = 2000;

private:
    // What the read thread shares with the port: once detached, the thread
    // touches nothing of the port any more.
    struct ReadState {
        std::atomic<bool> running{true};
        platform::Event done{true, false};
        std::mutex portMutex;  // held while the thread hands a frame to the port
        bool attached = true;  // under portMutex
    };
    void DeliverFrame(const uint8_t* buffer);
    // Hands the frame to the driver unless `refused` says the port no longer
    // sends it.
    int Send(const uint8_t* frame, uint8_t* reply, const std::atomic<bool>& refused);

    PortDeviceOpener opener_;
    std::unique_ptr<IPortDevice> handle_;
    std::shared_ptr<ReadState> read_;
    std::atomic<bool> stopping_{false};  // requests refused
    std::atomic<bool> closed_{false};    // replies refused too
    uint8_t rxBuffer_[kReceiveBufferSize] = {};
    std::jthread readThread_;
    std::mutex openMutex_;
};

}  // namespace engine
