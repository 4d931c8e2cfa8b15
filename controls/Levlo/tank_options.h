// The tank control's own options and its state in a layout: its class record
// ("CLevloCtrl", schema 0), then the fluid colour, the back colour, the two
// reserved values and the reorder and stop warning flags, each 32-bit
// little-endian. Blobs written before the class record was added hold the six
// values alone.
#pragma once

#include <cstdint>

#include "controls/framework/colorref.h"

namespace platform {
class CArchive;
}

namespace levlo {

inline constexpr char kLevloClassName[] = "CLevloCtrl";

// As a control has them when it is built.
struct TankOptions {
    controls::COLORREF fluidColour = 0xFF0000;
    controls::COLORREF backColour = 0x0000FF;
    uint32_t reserved1 = 0;  // carried, not used
    uint32_t reserved2 = 0;
    uint32_t reorderWarning = 1;  // sound at the reorder volume
    uint32_t stopWarning = 1;     // sound at the stop volume
};

// Throws platform::ArchiveError.
void StoreTankBlob(platform::CArchive& archive, const TankOptions& options);

// The blob's values: after the class record, or from the start of a blob
// without one; false (the options untouched) when neither reading holds all six.
bool LoadTankBlob(platform::CArchive& archive, TankOptions& options);

}  // namespace levlo
