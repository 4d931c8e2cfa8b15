// Settings as the procedures write them: one row per setting, its label as
// printed, its code (or its index under a port), and how its value is made.
#pragma once

#include <cstdint>
#include <string>

namespace faktoro {

enum class ValueKind {
    Number,  // the value as an integer
    Float,   // the value's IEEE single-precision bits
    Bcd,     // the value as a packed BCD volume with two decimals
    Port,    // the port number (1 to 4)
    Text,    // `text` formatted with the port number, zero-padded to 16 bytes (24-byte frame)
};

struct SettingRow {
    uint16_t code;      // a module setting's code, or a port setting's index
    const char* label;  // printf: %i the port number, %s the text
    ValueKind kind;
    double value = 0;
    const char* text = nullptr;
};

// The 32-bit value a 12-byte write carries.
uint32_t RowValue(const SettingRow& row, int port);
// A Text row's text for the port.
std::string RowText(const SettingRow& row, int port);
// The label as printed for the port.
std::string RowLabel(const SettingRow& row, int port);
// The code of a port setting: (port << 8) + index.
constexpr uint16_t PortCode(int port, uint16_t index) {
    return static_cast<uint16_t>((port << 8) + index);
}

}  // namespace faktoro
