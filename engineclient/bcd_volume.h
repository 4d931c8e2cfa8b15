// The packed BCD volume that modules use on the bus, in their memory and in
// their settings: eight decimal digits counting hundredths, the two lowest
// digits in the byte at the lowest offset, the higher digit of each byte in its
// high nibble. Read as one little-endian 32-bit word. Nibbles above 9 are not
// rejected: each counts with its value, as the modules' own arithmetic does.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The count of hundredths: from the highest nibble down, count = count * 10 + nibble.
uint32_t BcdToLong(uint32_t word);

// The count (taken as unsigned) times 0.01.
double HundredthsToDouble(uint32_t count);

double BcdToDouble(uint32_t word);

// The two roundings the PC uses when it writes a volume. Both add 0.001 so that
// a value with two decimals survives its binary fraction (12.34 * 100 is
// 1233.99...); they differ in where, which moves values with a third decimal.
enum class BcdRounding {
    AddToHundredths,  // trunc(value * 100 + 0.001)
    AddToValue,       // trunc((value + 0.001) * 100)
};

// The word for a volume. Negative values and NaN give 0; digits above the
// eighth are dropped, as the module's eight digits hold no more.
uint32_t DoubleToBcdVolume(double value, BcdRounding rounding = BcdRounding::AddToHundredths);

// Whether the word keeps the volume as it is: not negative (nor NaN), and
// fewer than nine digits of hundredths once rounded the way it is written
// (999999.99 is the most; 999999.999 rounds up to nine digits with AddToValue).
// Callers check before anything is written, with their own message.
bool BcdVolumeFits(double value, BcdRounding rounding = BcdRounding::AddToHundredths);

// The word's four bytes in bus order (lowest offset first).
std::array<uint8_t, 4> BcdVolumeBytes(uint32_t word);

// A volume with two decimals and a decimal point, whatever the process locale
// (as "%.2f" writes it in the "C" locale): the text that goes into SQL
// statements, files and logs.
std::string FormatVolume(double volume);
