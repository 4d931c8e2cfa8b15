// The analogue values the engine's properties text holds for a port of a PLC
// I/O or tank monitor module: ";<address>/P<n>/rv=" (reorder or alert level),
// "/sv=" (stop level), "/v=" (the value) and "/p=" (percent), n being the
// character whose code is port + 40 ('1' to '4' for ports 9 to 12).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace controls {

struct AnalogueValues {
    double rv = 0;
    double sv = 0;
    double v = 0;
    double p = 0;
};

// The number after ";%4.4X/P%c/<key>=" in the text (strtod), or nothing when
// the text does not hold that pair.
std::optional<double> PropertyValue(std::string_view text, uint32_t address, int port,
                                    std::string_view key);
// Takes every one of the four values the text holds; the others stay.
void ApplyProperties(std::string_view text, uint32_t address, int port, AnalogueValues& values);

}  // namespace controls
