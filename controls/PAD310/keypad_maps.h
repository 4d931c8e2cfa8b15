// The keypad library's creation maps: the keypad's own control, "0" (with
// the caption "PAD" in the triple map). It has no warning map.
#pragma once

#include <string>

namespace pad {

std::string KeypadCreationMap();
std::string KeypadCreationMap2();

}  // namespace pad
