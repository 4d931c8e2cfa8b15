/*
 * Turns a text stream holding one number per line into a 4000-byte table of 32-bit floats,
 * stopping at the first line that is missing or holds a letter and recording why in the status.
 * ReadTankGeometryFile opens a path and passes the stream on; when the open fails it returns a
 * default TankGeometry, whose status stays NotFound. GeometryMessage maps each status to the text
 * shown for it.
 */
#include "controls/plcdialogs/tank_geometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace controls {
namespace {

// Bytes are compared as unsigned, so every byte above '9' counts as a letter: ':' through '~' and
// every byte from 0x80 up (UTF-8 text included).
bool HasLetters(const std::string& line) {
    return std::any_of(line.begin(), line.end(),
                       [](char c) { return static_cast<unsigned char>(c) > '9'; });
}

}  // namespace

TankGeometry ReadTankGeometry(std::istream& in) {
    TankGeometry g;
    std::string line;
    for (size_t i = 0; i < kGeometryValues; ++i) {
        if (!std::getline(in, line)) {
            g.status = TankGeometry::Status::TooFewLines;
            return g;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (HasLetters(line)) {
            g.status = TankGeometry::Status::Letters;
            return g;
        }
        // strtod is given no end pointer, so text it cannot parse (an empty line, "-") gives 0,
        // and "1,5" gives 1 because ',' ends the parse; the double is then narrowed to float.
        const auto value = static_cast<float>(std::strtod(line.c_str(), nullptr));
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // Least significant byte first: 1.0f has the bits 0x3F800000 and is stored at 4*i as 00 00
        // 80 3F.
        for (size_t b = 0; b < 4; ++b) g.bytes[4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    g.status = TankGeometry::Status::Ok;
    return g;
}

TankGeometry ReadTankGeometryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return ReadTankGeometry(in);
}

const char* GeometryMessage(TankGeometry::Status status) {
    switch (status) {
        case TankGeometry::Status::Ok:
            return "-> SUCCESS";
        case TankGeometry::Status::NotFound:
            return "-> FILE NOT FOUND";
        case TankGeometry::Status::TooFewLines:
            return "-> DOES NOT CONTAIN 1000 VALUES.";
        case TankGeometry::Status::Letters:
            return "-> CONTAIN LETTERS.";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

}  // namespace controls
