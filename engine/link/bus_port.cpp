/*
 * Names the bus results for the log, keeps the statistics callback behind a mutex and picks a port
 * class from the port value's prefix.
 */
#include "engine/link/bus_port.h"

#include "engine/link/com_bus_port.h"
#include "engine/link/driver_bus_port.h"

namespace engine {

const char* BusResultText(int result) {
    switch (result) {
        case BUS_OK:
            return "OK";
        case BUS_DELTATIMEOUT:
            return "DELTATIMEOUT";
        case BUS_CS:
            return "CS";
        case BUS_FR:
            return "FR";
        case BUS_TIMEOUT:
            return "TIMEOUT";
        case BUS_OFFLINE:
            return "Offline";
        default:
            return "UNKNOWN";
    }
}

CBusPort::CBusPort(std::string portName) : portName_(std::move(portName)) {}

CBusPort::~CBusPort() = default;

void CBusPort::SetStatisticsCallback(StatisticsCallback callback) {
    std::lock_guard lock(callbackMutex_);
    callback_ = std::move(callback);
}

// The callback runs under the mutex, so SetStatisticsCallback cannot replace it while it runs; any
// exception it throws is swallowed.
void CBusPort::NotifyStatistics() {
    std::lock_guard lock(callbackMutex_);
    if (!callback_) return;
    try {
        callback_();
    } catch (...) {
        // The window's business; the port's threads carry on.
    }
}

std::unique_ptr<CBusPort> CreateBusPort(const std::string& portValue, const std::string& iniFile) {
    std::string name = portValue;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Only ASCII letters are upper-cased, so "com1" gives a serial port; a value under three
    // characters matches neither prefix and yields nullptr.
    if (name.compare(0, 3, "KXD") == 0) return std::make_unique<CDriverBusPort>(name, iniFile);
    if (name.compare(0, 3, "COM") == 0) return std::make_unique<CComBusPort>(name, iniFile);
    return nullptr;
}

}  // namespace engine
