// Where a tank control finds its tank, chosen by the data source name the
// host gives it: a printer module's tank table ("QA310", "QA311", "QA410",
// "QA411"), the system database ("Hubro"), or nowhere. The source also
// decides the tank number, the default colours and the name under which the
// control publishes its fluid colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "controls/framework/colorref.h"

namespace levlo {

enum class TankSource { None, PrinterModule, Database };

inline constexpr char kDatabaseSourceName[] = "Hubro";
// The address that names database tanks among the published colours.
inline constexpr uint32_t kDatabaseColourAddress = 0x2999;

// By the exact name.
TankSource SourceOf(std::string_view dataSourceName);

// The tank number a source gives the port: port + 1 in a printer module, the
// port itself in the database; `current` without a source.
int TankNumberOf(TankSource source, int port, int current);

// The module address of the published colour's name.
uint32_t ColourAddressOf(TankSource source, int32_t moduleAddress);

// The default fluid colour of tank n, by the low two bits of n - 1 (tank 0
// counts as 3): red, green, blue, grey. The back colour is white.
controls::COLORREF DefaultFluidColour(int tankNumber);
inline constexpr controls::COLORREF kDefaultBackColour = 0xFFFFFF;

}  // namespace levlo
