// The creation maps of the PLC I/O and tank monitor libraries: the same
// ports in the same order with the same captions for both (outputs Mv1-Mv4,
// input groups Level1-Level4, connector groups OcRC and OcRE; the analogue
// ports are not offered), and the tank monitor's warning map.
#pragma once

#include <string>

#include "engineclient/engine_link.h"

namespace controls {

// Ports 1, 5, 2, 6, 3, 7, 4, 8, 13, 14: pairs {CLSID, port}, or triples with
// their captions.
std::string PlcCreationMap(const char* clsid);
std::string PlcCreationMap2(const char* clsid);

// The level ports (5 to 8, words 0 to 3) whose two inputs are not both off
// ((word & 0xC) != 0xC: a tank that needs filling, is empty, needs emptying
// or is full), captioned "Level" and the port number.
std::string TankWarningMap(const char* clsid, const platform::ModuleStatusWords& words);

}  // namespace controls
