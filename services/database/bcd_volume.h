// Volume texts for SQL statements and logs, and the little-endian words the
// service reads from module frames. The packed BCD codec itself is the engine
// client's (engineclient/bcd_volume.h).
#pragma once

#include <cstdint>
#include <string>

#include "engineclient/bcd_volume.h"

namespace hubro {

// The 32-bit little-endian word at `bytes` (four bytes).
uint32_t ReadLe32(const uint8_t* bytes);

// A volume with two decimals and a decimal point, whatever the process locale
// (as "%.2f" writes it in the "C" locale): the texts go into SQL statements
// and logs.
std::string FormatVolume(double volume);

}  // namespace hubro
