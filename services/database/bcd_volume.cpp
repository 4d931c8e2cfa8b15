/*
 * Assembles the word least significant byte first: bytes 01 02 00 00 give 0x201 = 513.
 */
#include "services/database/bcd_volume.h"

namespace hubro {

uint32_t ReadLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace hubro
