// The packed BCD volume that modules put on the bus: eight decimal digits
// counting hundredths, the two lowest digits in the byte at the lowest offset,
// the higher digit of each byte in its high nibble. Read as one little-endian
// 32-bit word. Nibbles above 9 are not rejected: each counts with its value,
// as the modules' own arithmetic does.
#pragma once

#include <cstdint>
#include <string>

namespace hubro {

// The count of hundredths: from the highest nibble down, count = count * 10 + nibble.
uint32_t BcdToLong(uint32_t word);

// The count (taken as unsigned) times 0.01.
double HundredthsToDouble(uint32_t count);

double BcdToDouble(uint32_t word);

// The 32-bit little-endian word at `bytes` (four bytes).
uint32_t ReadLe32(const uint8_t* bytes);

// A volume with two decimals and a decimal point, whatever the process locale
// (as "%.2f" writes it in the "C" locale): the texts go into SQL statements
// and logs.
std::string FormatVolume(double volume);

}  // namespace hubro
