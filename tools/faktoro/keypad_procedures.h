// The two keypad models: prompts, fast menu, serial port filters and the
// start-up switched to the test and back; the PAD310 also gets its settings,
// input prompts, block flags and the hands-on keypad test.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tools/faktoro/tool_context.h"

namespace faktoro {

// The keypads' default address and their memory.
constexpr uint16_t kKeypadDefaultAddress = 0x3000;
constexpr uint32_t kKeypadStartupType = 0x0004;
constexpr uint32_t kKeypadStartupSequence = 0x0008;
constexpr uint32_t kKeypadFunctionMask = 0x001F;
constexpr uint32_t kKeypadFilters = 0x0020;
constexpr size_t kKeypadFiltersLength = 128;
constexpr uint32_t kKeypadFastMenu = 0x0800;
constexpr size_t kFastMenuLength = 512;

// The fast menu as the tool writes it: five entries for the printer module at
// 0x2000 and the end mark.
std::array<uint8_t, kFastMenuLength> FactoryFastMenu();

// PAD310 and ZPAD310 (the model name is their type name).
void ProgramKeypad(ToolContext& tool, std::string_view model, uint16_t address);
void ProgramKeypadG(ToolContext& tool, std::string_view model, uint16_t address);

}  // namespace faktoro
