/*
 * Stores the tank options as a class record followed by six values, and loads both that form and
 * older blobs that hold the values alone.
 */
#include "controls/Levlo/tank_options.h"

#include "platform/archive/archive.h"

namespace levlo {
namespace {

TankOptions ReadValues(platform::CArchive& archive) {
    TankOptions b;
    archive >> b.fluidColour >> b.backColour >> b.reserved1 >> b.reserved2 >> b.reorderWarning >>
        b.stopWarning;
    return b;
}

}  // namespace

void StoreTankBlob(platform::CArchive& archive, const TankOptions& b) {
    archive.WriteClass(kLevloClassName, 0);
    archive << b.fluidColour << b.backColour << b.reserved1 << b.reserved2 << b.reorderWarning
            << b.stopWarning;
}

bool LoadTankBlob(platform::CArchive& archive, TankOptions& options) {
    // Kept so that a failed or foreign class record can be undone and the values read from the
    // blob's start.
    const uint64_t start = archive.Stream().Position();
    bool classRecord = false;
    try {
        classRecord = archive.ReadClass().name == kLevloClassName;
    } catch (const platform::ArchiveError&) {
        // No class record: the older form, read from its start below.
    }
    try {
        if (!classRecord) archive.Stream().Seek(start);
        // The values are read into a copy first, so a short blob leaves options unchanged.
        options = ReadValues(archive);
        return true;
    } catch (const platform::ArchiveError&) {
        return false;  // short: the defaults stay
    }
}

}  // namespace levlo
