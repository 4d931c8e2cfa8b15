/*
 * Sorts tanks by TankType and tests stock readings against Min and Reorder, mirroring each
 * fresh-oil test for waste tanks, whose alarms rise with the level.
 */
#include "services/messaging/tank_level.h"

#include "platform/text/ascii.h"

namespace notifex {

TankKind KindOfTank(const std::string& tankType) {
    if (tankType.size() != 3) return TankKind::Invalid;
    for (char c : tankType) {
        if (c != '0' && c != '1') return TankKind::Invalid;
    }
    // Only the first digit decides the kind; the other two need only be 0 or 1.
    return tankType[0] == '0' ? TankKind::Fresh : TankKind::Waste;
}

LevelRange ClassifyLevel(TankKind kind, int stock, int min, int reorder) {
    if (kind == TankKind::Fresh) {
        if (stock <= min) return LevelRange::Stop;
        if (stock < reorder) return LevelRange::Reorder;
        if (stock > reorder) return LevelRange::Recovered;
        // Only a stock exactly at Reorder lands here; a waste tank at Reorder falls through to the
        // same result.
        return LevelRange::Ok;
    }
    if (kind == TankKind::Waste) {
        if (stock >= min) return LevelRange::Stop;
        if (stock > reorder) return LevelRange::Reorder;
        if (stock < reorder) return LevelRange::Recovered;
    }
    return LevelRange::Ok;
}

bool IsRefilledOrEmptied(TankKind kind, const std::string& flag, int stock, int reorder) {
    const bool alert = flag == "REORDER" || flag == "STOP";
    // 64-bit: a figure near the int limits must not overflow with its margin.
    const long long level = alert ? reorder : platform::AtoiValue(flag);
    // Flag "200" gives margin 20, so a fresh tank counts as refilled from 220 and a waste tank as
    // emptied at 180 or below.
    const long long margin = alert ? 0 : level / 10;
    if (kind == TankKind::Fresh) return stock >= level + margin;
    if (kind == TankKind::Waste) return stock <= level - margin;
    return false;
}

}  // namespace notifex
