#include "services/database/bcd_volume.h"

#include <array>
#include <charconv>

namespace hubro {

uint32_t ReadLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

std::string FormatVolume(double volume) {
    // to_chars never looks at the locale, so a plug-in that switches the
    // process locale between the guard and this call cannot put a comma here.
    // Room for any double: 309 digits, sign, point and two decimals.
    std::array<char, 400> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), volume,
                                   std::chars_format::fixed, 2);
    if (ec != std::errc()) return "0.00";
    return std::string(buffer.data(), end);
}

}  // namespace hubro
