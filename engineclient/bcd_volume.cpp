#include "engineclient/bcd_volume.h"

#include <charconv>
#include <cmath>

#include "platform/bytes/little_endian.h"

uint32_t BcdToLong(uint32_t word) {
    uint32_t count = 0;
    for (int shift = 28; shift >= 0; shift -= 4) count = count * 10 + ((word >> shift) & 0x0F);
    return count;
}

double HundredthsToDouble(uint32_t count) {
    return static_cast<double>(count) * 0.01;
}

double BcdToDouble(uint32_t word) {
    return HundredthsToDouble(BcdToLong(word));
}

namespace {

constexpr double kEightDigits = 1e8;

double RoundedHundredths(double value, BcdRounding rounding) {
    return rounding == BcdRounding::AddToHundredths ? value * 100 + 0.001 : (value + 0.001) * 100;
}

}  // namespace

bool BcdVolumeFits(double value, BcdRounding rounding) {
    return value >= 0 && std::isfinite(value) &&
           std::trunc(RoundedHundredths(value, rounding)) < kEightDigits;
}

uint32_t DoubleToBcdVolume(double value, BcdRounding rounding) {
    const double hundredths = RoundedHundredths(value, rounding);
    if (!(hundredths >= 1) || !std::isfinite(hundredths)) return 0;
    // fmod is exact, so the eight kept digits are those of the whole count.
    auto n = static_cast<uint32_t>(std::fmod(std::trunc(hundredths), kEightDigits));
    uint32_t word = 0;
    for (int shift = 0; shift < 32; shift += 4) {
        word |= static_cast<uint32_t>(n % 10) << shift;
        n /= 10;
    }
    return word;
}

std::array<uint8_t, 4> BcdVolumeBytes(uint32_t word) {
    std::array<uint8_t, 4> bytes{};
    platform::WriteLe32(bytes.data(), word);
    return bytes;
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
