// A stand-in for the kernel port driver, backed by the bus simulator: the
// driver's link level is a serial port on the simulator's socket pair, and its
// frame read hands over the frames that port signals for distribution.
#pragma once

#include <cstring>
#include <memory>

#include "engine/link/com_bus_port.h"
#include "engine/link/port_device.h"
#include "platform/sync/event.h"
#include "sim/simulator.h"
#include "tests/engine/link/sim_line.h"

namespace linktest {

// Owns a CComBusPort on the simulator's socket pair, named "KXD-SIM" and set up from the ini file;
// devices made by SimDeviceOpener reach it by reference.
class SimDriver {
public:
    SimDriver(sim::SocketPairPcEnd end, const std::string& iniFile)
        : port_(std::make_unique<engine::CComBusPort>("KXD-SIM", iniFile,
                                                      SimLineOpener(std::move(end)))) {}
    bool Start() { return port_->Open(); }
    void Stop() { port_->Close(); }
    engine::CComBusPort& Port() { return *port_; }
    platform::Event& Release() { return release_; }
    bool present = true;
    // While set, each device call except ReadFrame and ReleaseRead returns false without touching
    // the port.
    bool failCalls = false;

private:
    std::unique_ptr<engine::CComBusPort> port_;
    platform::Event release_{false};
};

class SimPortDevice final : public engine::IPortDevice {
public:
    explicit SimPortDevice(SimDriver& driver) : d_(driver) {}

    bool Version(char text[engine::kDriverVersionSize]) override {
        if (d_.failCalls) return false;
        std::snprintf(text, engine::kDriverVersionSize, "%s", "KXD sim 1.0");
        return true;
    }
    // Returning true only means the call was made; the port's own outcome goes back through
    // `result`.
    bool Transact(const uint8_t* frame, uint8_t* reply, int* result) override {
        if (d_.failCalls) return false;
        *result = d_.Port().Transact(frame, reply);
        return true;
    }
    bool KeepAllocation(bool on) override {
        if (d_.failCalls) return false;
        d_.Port().SetKeepAllocation(on);
        return true;
    }
    bool Statistics(engine::BusStatistics* out) override {
        if (d_.failCalls) return false;
        d_.Port().GetStatistics(out);
        return true;
    }
    // Loops until a frame is taken or the read is released; a wake that yields no frame goes back
    // to waiting.
    bool ReadFrame(uint8_t buffer[engine::kDriverFrameSize]) override {
        for (;;) {
            const int r = platform::WaitAny({&engine::FrameReceivedEvent(), &d_.Release()});
            // WaitAny's index follows the list order, so 1 is the release event.
            if (r == 1) return false;
            uint8_t frame[engine::kReceiveBufferSize];
            const bool got = d_.Port().TakeReceivedFrame(frame);
            d_.Port().EndDistribution();
            if (got) {
                std::memset(buffer, 0, engine::kDriverFrameSize);
                // The frame's byte 2 is its length: a frame starting 29 99 05 copies 5 bytes, and
                // the rest of `buffer` stays zeroed.
                std::memcpy(buffer, frame, frame[2]);
                return true;
            }
        }
    }
    bool ReleaseRead() override {
        d_.Release().Set();
        return true;
    }

private:
    // A reference, so the driver must outlive every device made from it.
    SimDriver& d_;
};

inline engine::PortDeviceOpener SimDeviceOpener(SimDriver& driver) {
    return [&driver]() -> std::unique_ptr<engine::IPortDevice> {
        // A null device stands for a driver that is not installed.
        if (!driver.present) return nullptr;
        return std::make_unique<SimPortDevice>(driver);
    };
}

}  // namespace linktest
