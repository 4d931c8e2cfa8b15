// The tank colours that controls of one host process hand to each other: the
// tank control publishes its fluid's colour under "HW_QA%4.4XTANK%dFGCOLOR"
// (module address, tank number) as "0x%6.6X", and the reel control looks it
// up. A registry guarded by a mutex instead of the process environment, which
// threads must not change while others read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "controls/framework/colorref.h"

namespace controls {

std::string TankColourName(uint32_t address, int tank);

// The raw texts, by name.
void SetTankColourText(const std::string& name, const std::string& value);
std::optional<std::string> TankColourText(const std::string& name);

// Publishes the colour as "0x%6.6X".
void SetTankColour(uint32_t address, int tank, COLORREF colour);
// Takes the colour back: readers find none until it is published again.
void RemoveTankColour(uint32_t address, int tank);
// The published value as strtoul with base 0 reads it (a text that is no
// number gives 0, black); nothing when no colour has been published under the
// name, or when its value is longer than the reader's 31 characters.
std::optional<COLORREF> FindTankColour(uint32_t address, int tank);

}  // namespace controls
