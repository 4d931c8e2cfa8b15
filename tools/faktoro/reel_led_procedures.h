// The LED displays (NUM310, NUM311) and the reel host (KVNX310): prompts,
// display and sphere settings, the NUM311's presets, the reel points and the
// valve tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "tools/faktoro/tool_context.h"

namespace faktoro {

class CProcedure;

// The LED display a reel point shows its volume on, with its setting line's label.
struct ReelPointLed {
    uint16_t address;
    const char* label;
};
constexpr ReelPointLed kNoLed{0x0000, "  -> LED Address  = 0000(DISABLED) -> "};
constexpr ReelPointLed kPresetDisplayLed{0x4000, "  -> LED Address  = 4000     -> "};

// The twelve settings of one reel point (port index 0 to 3) of the
// procedure's module, over a connection of its own; a port that cannot be
// connected is skipped after the prompt.
void ProgramReelPoint(CProcedure& procedure, int portIndex, const ReelPointLed& led);

void ProgramLedDisplay(ToolContext& tool, std::string_view model, uint16_t address);
void ProgramLedPresetDisplay(ToolContext& tool, std::string_view model, uint16_t address);
void ProgramDispenseModule(ToolContext& tool, std::string_view model, uint16_t address);

}  // namespace faktoro
