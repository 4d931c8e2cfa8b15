/*
 * Maps the data source name the host gives to a TankSource. From that source it derives the tank
 * number of a port, the module address under which the fluid colour is published, and the default
 * fluid colour of a tank.
 */
#include "controls/Levlo/tank_source.h"

#include <array>

namespace levlo {

TankSource SourceOf(std::string_view name) {
    // Matching is exact and case-sensitive, so "qa310" or a name with a trailing space gives None.
    for (std::string_view model : {"QA310", "QA311", "QA410", "QA411"})
        if (name == model) return TankSource::PrinterModule;
    if (name == kDatabaseSourceName) return TankSource::Database;
    return TankSource::None;
}

// Printer module ports count from 0 and their tanks from 1, so port 0 gives tank 1. Database ports
// are already tank numbers.
int TankNumberOf(TankSource source, int port, int current) {
    switch (source) {
        case TankSource::PrinterModule:
            return port + 1;
        case TankSource::Database:
            return port;
        case TankSource::None:
            break;
    }
    return current;
}

uint32_t ColourAddressOf(TankSource source, int32_t moduleAddress) {
    // Every database tank shares one address, whatever its module address.
    return source == TankSource::Database ? kDatabaseColourAddress
                                          : static_cast<uint32_t>(moduleAddress);
}

controls::COLORREF DefaultFluidColour(int tankNumber) {
    static constexpr std::array<controls::COLORREF, 4> kColours{0x0000FF, 0x00FF00, 0xFF0000,
                                                                0x808080};
    // Two's complement: tank 0 gives -1, whose low two bits are 3.
    return kColours[(static_cast<unsigned>(tankNumber) - 1u) & 3u];
}

}  // namespace levlo
