/*
 * Decodes and encodes one 32-byte tank record. Its four little-endian words are read through
 * BcdToLong and written from rounded BCD volumes. The NUL-padded name is converted between
 * Windows-1252 and UTF-8.
 */
#include "controls/framework/printer_tank_record.h"

#include <algorithm>
#include <cstring>

#include "engineclient/bcd_volume.h"
#include "platform/archive/text_codec.h"
#include "platform/bytes/little_endian.h"

namespace controls {
namespace {

constexpr size_t kNameOffset = 16;

}  // namespace

// Example: port 0 gives 56 * 32 = 0x0700, the table's start, and port 7 gives 0x07E0.
uint32_t PrinterTankAddress(int port) {
    // Unsigned arithmetic: a port outside 0-7 wraps rather than overflows.
    return (static_cast<uint32_t>(port) + 56u) * static_cast<uint32_t>(kPrinterTankRecordSize);
}

TankLevels DecodeTankLevels(const PrinterTankBytes& r) {
    return {BcdToLong(platform::ReadLe32(&r[0])), BcdToLong(platform::ReadLe32(&r[4])),
            BcdToLong(platform::ReadLe32(&r[8])), BcdToLong(platform::ReadLe32(&r[12]))};
}

std::string DecodeTankName(const PrinterTankBytes& r) {
    // strnlen stops at 16 bytes, so a name that fills all 16 without a NUL is read whole.
    const auto* name = reinterpret_cast<const char*>(&r[kNameOffset]);
    return platform::detail::Cp1252ToUtf8(
        std::string_view(name, strnlen(name, kPrinterTankNameSize)));
}

PrinterTankBytes EncodePrinterTank(const TankVolumes& v, const std::string& name) {
    PrinterTankBytes r{};
    size_t at = 0;
    // Each volume's bytes follow the previous ones in the order maximum, stock, reorder, stop, the
    // order DecodeTankLevels reads them in.
    for (double volume : {v.maximum, v.stock, v.reorder, v.stop}) {
        const auto bytes = BcdVolumeBytes(DoubleToBcdVolume(volume, BcdRounding::AddToValue));
        std::copy(bytes.begin(), bytes.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
        at += bytes.size();
    }
    const std::string text = platform::detail::Utf8ToCp1252Lossy(name);
    // The record starts zeroed, so a shorter name is NUL-padded, and a longer one is cut at 16
    // bytes.
    std::memcpy(&r[kNameOffset], text.data(), std::min(text.size(), kPrinterTankNameSize));
    return r;
}

}  // namespace controls
