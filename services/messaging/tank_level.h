// The level rules of the tank checks, without a database: the kind of a tank
// by its TankType, the alert range of a stock, and whether a tank in an alert
// state has been refilled (fresh oil) or emptied (waste oil). Levels are the
// whole-number readings of the texts (platform::AtoiValue: 12.75 reads 12).
#pragma once

#include <string>

namespace notifex {

enum class TankKind { Fresh, Waste, Invalid };

// "000", "001", "010", "011": fresh; "100", "101", "110", "111": waste.
TankKind KindOfTank(const std::string& tankType);

// Fresh: STOP at or below Min, REORDER below Reorder, Recovered above it.
// Waste: STOP at or above Min, REORDER above Reorder, Recovered below it.
enum class LevelRange { Stop, Reorder, Recovered, Ok };
LevelRange ClassifyLevel(TankKind kind, int stock, int min, int reorder);

// ResetCheck's test for a flag that is not "LevelOK", "FILLED" or "EMPTIED":
// after "REORDER" or "STOP" the reference is Reorder; after anything else it
// is the flag read as a number L, with a margin of L/10.
bool IsRefilledOrEmptied(TankKind kind, const std::string& flag, int stock, int reorder);

}  // namespace notifex
