// When a tank warns: a fresh tank at or below its stop volume (else its
// reorder volume), a waste tank at or above them. The stop warning sounds
// MB_ICONASTERISK, the reorder warning the default sound, each only when the
// Sound setting is 1 and the control's flag for it is set.
#pragma once

#include <optional>
#include <string>

#include "controls/Levlo/tank_values.h"

namespace levlo {

enum class TankWarning { None, Reorder, Stop };

TankWarning WarningOf(const TankValues& values, bool waste);

// The sound (a MessageBeep type) due for the warning, or none.
std::optional<unsigned> WarningSound(TankWarning warning, const std::string& sound,
                                     bool reorderWarning, bool stopWarning);

}  // namespace levlo
