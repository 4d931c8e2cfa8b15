#pragma once

#include <cstdint>

namespace latergo {

// The number of seconds as a 32-bit unsigned value, read like the C library's unsigned
// conversion with base 0 on a 32-bit system: blanks skipped, optional sign, "0x" hex, a
// leading "0" octal, decimal otherwise, stopping at the first character that does not fit.
// A magnitude beyond 32 bits saturates to 0xFFFFFFFF; a '-' negates in 32 bits ("-1" is
// 0xFFFFFFFF). Text without a number gives 0.
uint32_t ParseSeconds(const char* text);

// The wait in milliseconds: seconds × 1000 in 32-bit arithmetic, so a product that does
// not fit wraps (and, 1000 being even, can never reach an endless 0xFFFFFFFF wait).
uint32_t DelayMs(uint32_t seconds);

inline constexpr const char* kUsage = "latergo 4 (for 4 second sleep)";

}  // namespace latergo
