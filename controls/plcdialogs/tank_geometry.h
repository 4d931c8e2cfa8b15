// Tank geometry files ("*.tnk"): a text file whose first 1000 lines each hold
// one number, the table of a tank's level profile that the port properties
// upload into module memory. The file is checked in full before anything is
// sent, so a module never gets part of a table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace controls {

constexpr size_t kGeometryValues = 1000;
constexpr size_t kGeometryBytes = kGeometryValues * 4;

// Where channel `channelIndex` (0..3) keeps its table and its area value
// (an area of 0 tells the module that the table is in use).
constexpr uint32_t GeometryTableAddress(int channelIndex) {
    return static_cast<uint32_t>(channelIndex + 4) * 0x1000;
}
constexpr uint32_t ChannelAreaAddress(int channelIndex) {
    return 0x3A50u + 64u * static_cast<uint32_t>(channelIndex);
}

struct TankGeometry {
    enum class Status {
        Ok,
        NotFound,     // "-> FILE NOT FOUND"
        TooFewLines,  // "-> DOES NOT CONTAIN 1000 VALUES."
        Letters,      // "-> CONTAIN LETTERS."
    };
    Status status = Status::NotFound;
    // The 1000 values as 32-bit IEEE floats, least significant byte first.
    std::array<uint8_t, kGeometryBytes> bytes{};
};

// Reads the first 1000 lines: each is converted with strtod (an empty line
// gives 0); a line holding a character above '9' (letters and most
// punctuation; blanks, signs, '.', ',' and digits pass) refuses the file, as
// does a file that ends first. Lines after the 1000th are not looked at.
TankGeometry ReadTankGeometry(std::istream& in);
TankGeometry ReadTankGeometryFile(const std::string& path);

// The message of a refused file.
const char* GeometryMessage(TankGeometry::Status status);

}  // namespace controls
