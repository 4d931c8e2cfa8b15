/*
 * Compares a tank's stock with its stop and reorder volumes, in opposite directions for waste and
 * fresh tanks. Then picks the MessageBeep type the resulting warning calls for, if any.
 */
#include "controls/Levlo/tank_warning.h"

#include "controls/Levlo/tank_settings.h"
#include "platform/ui/message_box.h"

namespace levlo {

TankWarning WarningOf(const TankValues& v, bool waste) {
    if (waste) {
        // Stop is tested first, so a stock past both limits reports Stop. For example, a fresh
        // tank with stock 5, reorder 20 and stop 10 gives Stop.
        if (v.stock >= v.stop) return TankWarning::Stop;
        if (v.stock >= v.reorder) return TankWarning::Reorder;
    } else {
        if (v.stock <= v.stop) return TankWarning::Stop;
        if (v.stock <= v.reorder) return TankWarning::Reorder;
    }
    return TankWarning::None;
}

std::optional<unsigned> WarningSound(TankWarning warning, const std::string& sound,
                                     bool reorderWarning, bool stopWarning) {
    // With the Sound setting off, nothing sounds whatever the two flags say.
    if (!SoundOn(sound)) return std::nullopt;
    if (warning == TankWarning::Stop && stopWarning) return platform::MB_ICONASTERISK;
    if (warning == TankWarning::Reorder && reorderWarning) return platform::MB_OK;
    return std::nullopt;
}

}  // namespace levlo
