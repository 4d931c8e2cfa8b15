/*
 * Connects the engine to a bus run by a kernel port driver. Requests, replies, statistics and the
 * display name each go through a fresh device handle from opener_. Open starts one read thread
 * that blocks in the driver's frame read and hands each frame to DistributeFrame. Close, which the
 * destructor also calls, stops that thread: it sets the stop flags, keeps releasing the pending
 * read until the thread reports done, and otherwise cuts the thread off through the shared
 * ReadState and detaches it. stopping_ refuses requests first, and closed_ refuses replies as
 * well.
 */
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
    // With no entry for these four characters, the opener below yields null handles, so Open fails
    // and every Send reports BUS_OFFLINE.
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
    // A live read state means the port is already open, so a second Open returns true and does
    // nothing.
    if (read_) return true;
    // This handle stays open until Close, which releases the read through it once opener_ no
    // longer finds the device.
    handle_ = opener_();
    if (!handle_) {
        support::LogPrintf('*', "Port [%s]: the driver's device does not open", PortName().c_str());
        return false;
    }
    stopping_ = false;
    closed_ = false;
    read_ = std::make_shared<ReadState>();
    readThread_ =
        platform::StartThread("WdmPort Driver Thread", [this, state = read_, opener = opener_] {
            platform::RaiseToRealtime();
            // A null handle skips the loop, so done is set at once.
            std::unique_ptr<IPortDevice> device = opener();
            uint8_t buffer[kDriverFrameSize];
            while (device) {
                std::memset(buffer, 0, sizeof buffer);
                // running is checked after the read returns because Close clears it while the read
                // is still blocked in the driver.
                if (!device->ReadFrame(buffer) || !state->running) break;
                std::lock_guard port(state->portMutex);
                // Checked under portMutex, so once Close has cleared attached, a detached thread
                // delivers nothing more into the port.
                if (!state->attached) break;
                DeliverFrame(buffer);
                ClearPin(buffer);
            }
            // Wiped before done is set, so no frame bytes stay in the thread's buffer.
            std::memset(buffer, 0, sizeof buffer);
            state->done.Set();
        });
    return true;
}

// Copies only the frame's own length (byte kLength) into a zeroed buffer. It keeps a PIN-free copy
// in rxBuffer_ for GetReceivedFrame, hands the full copy to distribution, then wipes that copy's
// PIN.
void CDriverBusPort::DeliverFrame(const uint8_t* buffer) {
    const size_t length = buffer[BusFrame::kLength];
    uint8_t frame[kReceiveBufferSize] = {};
    std::memcpy(frame, buffer, length);
    std::memcpy(rxBuffer_, frame, sizeof rxBuffer_);
    ClearPin(rxBuffer_);
    DistributeFrame(frame);
    ClearPin(frame);
    NotifyStatistics();
}

void CDriverBusPort::Close() {
    std::lock_guard lock(openMutex_);
    if (!read_) return;
    stopping_ = true;
    closed_ = true;
    read_->running = false;
    // The read waits inside the driver until it is released; release it until
    // the thread has seen it (a release that finds no read is lost). With the
    // device node gone, the port's own handle still reaches the driver.
    const int64_t deadline = platform::NowMs() + kReleaseMs;
    // Each pass asks for a release and then waits up to 100 ms for done; with kReleaseMs at 2000,
    // that gives about twenty attempts.
    while (!read_->done.IsSet() && platform::NowMs() < deadline) {
        std::unique_ptr<IPortDevice> device = opener_();
        IPortDevice* release = device ? device.get() : handle_.get();
        if (release) release->ReleaseRead();
        read_->done.Wait(100);
    }
    if (read_->done.IsSet()) {
        readThread_.join();
    } else {
        support::LogPrintf(
            '*', "Port [%s]: the driver does not release its frame read; its thread is left behind",
            PortName().c_str());
        {
            // Taking portMutex waits for any delivery already in progress, so after this block the
            // left-behind thread never calls into the port.
            std::lock_guard port(read_->portMutex);
            read_->attached = false;
        }
        readThread_.detach();
    }
    readThread_ = {};
    read_.reset();
    handle_.reset();
}

std::string CDriverBusPort::GetDisplayName() {
    std::unique_ptr<IPortDevice> device = opener_();
    char version[kDriverVersionSize] = {};
    // No device gives an empty name; a failed version query gives "name []".
    if (!device) return "";
    if (!device->Version(version)) version[0] = '\0';
    return PortName() + " [" + version + "]";
}

int CDriverBusPort::Transact(const uint8_t* frame, uint8_t* reply) {
    // Refused once StopRequests or Close has set stopping_.
    return Send(frame, reply, stopping_);
}

int CDriverBusPort::ReplyToTheAsker(const uint8_t* reply, bool* withheld, LineIntrusion*) {
    *withheld = false;
    // Refused only by closed_, so a sink can still answer between StopRequests and Close.
    return Send(reply, nullptr, closed_);
}

int CDriverBusPort::Send(const uint8_t* frame, uint8_t* reply, const std::atomic<bool>& refused) {
    // Emptied first, so a refused send leaves an empty reply.
    if (reply) reply[BusFrame::kLength] = 0;
    if (refused) {
        support::LogPrintfAsync('P', "Net: f[wdm] to[%4.4X] reason[Offline]",
                                BusFrame::Address(frame));
        return BUS_OFFLINE;
    }
    std::unique_ptr<IPortDevice> device = opener_();
    int result = BUS_OFFLINE;
    // A missing device and a failed device request both count as offline, and the reply is emptied
    // again; otherwise the driver's result is returned.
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
    // Falls back to all-zero statistics when the device is missing or the query fails.
    if (!device || !device->Statistics(out)) *out = BusStatistics{};
}

}  // namespace engine
