#include "engine/link/driver_bus_port.h"

#include <cstring>

#include "engine/link/frame_distribution.h"
#include "engineclient/bus_frame.h"
#include "platform/serial/port_map.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"
#include "support/log_writer.h"

namespace engine {

CDriverBusPort::CDriverBusPort(std::string portName, const std::string& iniFile)
    : CBusPort(std::move(portName)) {
    std::optional<platform::PortDevice> device =
        platform::ResolvePortDevice(PortName().substr(0, 4), iniFile);
    if (device) {
        opener_ = KernelPortDeviceOpener(device->device);
    } else {
        opener_ = [] { return std::unique_ptr<IPortDevice>(); };
    }
}

CDriverBusPort::CDriverBusPort(std::string portName, PortDeviceOpener opener)
    : CBusPort(std::move(portName)), opener_(std::move(opener)) {}

CDriverBusPort::~CDriverBusPort() {
    Close();
}

bool CDriverBusPort::Open() {
    std::lock_guard lock(openMutex_);
    if (running_) return true;
    handle_ = opener_();
    if (!handle_) {
        support::LogPrintf('*', "Port [%s]: the driver's device does not open", PortName().c_str());
        return false;
    }
    running_ = true;
    readDone_ = false;
    readThread_ = platform::StartThread("WdmPort Driver Thread", [this] { DriverReadThread(); });
    return true;
}

void CDriverBusPort::Close() {
    std::lock_guard lock(openMutex_);
    if (!handle_) return;
    running_ = false;
    // The read waits inside the driver until it is released; release it until
    // the thread has seen it (a release that finds no read is lost).
    while (!readDone_) {
        if (std::unique_ptr<IPortDevice> device = opener_()) device->ReleaseRead();
        for (int i = 0; i < 20 && !readDone_; ++i) platform::SleepMs(5);
    }
    if (readThread_.joinable()) readThread_.join();
    handle_.reset();
}

std::string CDriverBusPort::GetDisplayName() {
    std::unique_ptr<IPortDevice> device = opener_();
    char version[kDriverVersionSize] = {};
    if (!device) return "";
    if (!device->Version(version)) version[0] = '\0';
    return PortName() + " [" + version + "]";
}

int CDriverBusPort::Transact(const uint8_t* frame, uint8_t* reply) {
    if (reply) reply[BusFrame::kLength] = 0;
    std::unique_ptr<IPortDevice> device = opener_();
    int result = BUS_OFFLINE;
    if (!device || !device->Transact(frame, reply, &result)) {
        support::LogPrintfAsync('P', "Net: f[wdm] to[%4.4X] reason[Offline]",
                                BusFrame::Address(frame));
        if (reply) reply[BusFrame::kLength] = 0;
        return BUS_OFFLINE;
    }
    return result;
}

void CDriverBusPort::SetKeepAllocation(bool on) {
    if (std::unique_ptr<IPortDevice> device = opener_()) device->KeepAllocation(on);
}

void CDriverBusPort::GetStatistics(BusStatistics* out) {
    std::unique_ptr<IPortDevice> device = opener_();
    if (!device || !device->Statistics(out)) *out = BusStatistics{};
}

void CDriverBusPort::DriverReadThread() {
    platform::RaiseToRealtime();
    std::unique_ptr<IPortDevice> device = opener_();
    uint8_t buffer[kDriverFrameSize];
    uint8_t frame[kReceiveBufferSize];
    while (device) {
        std::memset(buffer, 0, sizeof buffer);
        if (!device->ReadFrame(buffer) || !running_) break;
        const size_t length = buffer[BusFrame::kLength];
        std::memset(frame, 0, sizeof frame);
        std::memcpy(frame, buffer, length);
        std::memcpy(rxBuffer_, frame, sizeof rxBuffer_);
        ClearPin(rxBuffer_);
        DistributeFrame(frame);
        ClearPin(frame);
        ClearPin(buffer);
        NotifyStatistics();
    }
    readDone_ = true;
}

}  // namespace engine
