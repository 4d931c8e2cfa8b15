// The little-endian words the service reads from module frames. The packed
// BCD codec and the volume text (FormatVolume) are the engine client's
// (engineclient/bcd_volume.h).
#pragma once

#include <cstdint>

#include "engineclient/bcd_volume.h"

namespace hubro {

// The 32-bit little-endian word at `bytes` (four bytes).
uint32_t ReadLe32(const uint8_t* bytes);

}  // namespace hubro
