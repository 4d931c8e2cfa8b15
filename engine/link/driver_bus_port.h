#pragma once
// The kernel-driver port: a kernel port driver does the link level; requests go
// down as device requests on the caller's thread, and a read thread hands each
// frame the driver received for a module address to distribution.

#include <atomic>
#include <mutex>
#include <thread>

#include "engine/link/bus_port.h"
#include "engine/link/port_device.h"

namespace engine {

class CDriverBusPort : public CBusPort {
public:
    // The device is the first four characters of the port name ("KXD12" uses
    // KXD1), resolved through [Ports] of iniFile.
    CDriverBusPort(std::string portName, const std::string& iniFile);
    CDriverBusPort(std::string portName, PortDeviceOpener opener);
    ~CDriverBusPort() override;

    bool Open() override;
    void Close() override;
    void ResetStatistics() override {}
    std::string GetDisplayName() override;
    int Transact(const uint8_t* frame, uint8_t* reply) override;
    void SetKeepAllocation(bool on) override;
    const uint8_t* GetReceivedFrame() const override { return rxBuffer_; }
    void ScanOldPnp(platform::Event* = nullptr) override {}
    void GetStatistics(BusStatistics* out) override;

private:
    void DriverReadThread();

    PortDeviceOpener opener_;
    std::unique_ptr<IPortDevice> handle_;
    std::atomic<bool> running_{false};
    std::atomic<bool> readDone_{true};
    uint8_t rxBuffer_[kReceiveBufferSize] = {};
    std::jthread readThread_;
    std::mutex openMutex_;
};

}  // namespace engine
