/*
 * Sorts a receipt into printer module, spooler or port by its destination text and winPrint flag.
 * It then turns that into one key text per physical printer, so receipts for one printer queue in
 * one line.
 */
#include "services/database/receipts/destination.h"

#include <cstdio>
#include <cstdlib>

#include "platform/serial/port_map.h"

namespace receipts {

Destination ClassifyDestination(const PrintEntry& entry) {
    // strtoul reads the leading hex digits and stops at the first other character, so "2000 "
    // gives 0x2000, "COM1:" gives 0xC and "LPT1:" gives 0.
    const unsigned long address = std::strtoul(entry.destination.c_str(), nullptr, 16);
    if (address >= 0x2000) return {Destination::kPrinterModule, static_cast<uint16_t>(address)};
    // This is tested only after the module test, so an address of 0x2000 or more wins over the
    // spooler flag.
    if (entry.winPrint == "-1") return {Destination::kSpooler};
    const std::string& d = entry.destination;
    if ((d.rfind("LPT", 0) == 0 || d.rfind("COM", 0) == 0) && d.back() == ':') return {Destination::kPort};
    return {};
}

std::string DestinationPrinter(const PrintEntry& entry, const std::string& systemIni) {
    const Destination d = ClassifyDestination(entry);
    switch (d.kind) {
        case Destination::kPrinterModule: {
            char text[16];
            std::snprintf(text, sizeof text, "module %04X", d.address);
            return text;
        }
        case Destination::kSpooler:
            return "spooler " + entry.destination;
        case Destination::kPort: {
            const auto device = platform::ResolvePortDevice(entry.destination, systemIni);
            // Two port names mapped to one device give one key and so share a line.
            return device ? "device " + device->device : "port " + entry.destination;
        }
        case Destination::kNone:
            break;
    }
    return {};
}

}  // namespace receipts
