// The creation maps of a printer-module library: the module's own control and
// its eight tank controls, and the tanks of one module that are at or below
// their reorder volume.
#pragma once

#include <string>

#include "controls/QA410/printer_library.h"

namespace qa {

// (own class, "0"), then the tank control with "0" to "7".
std::string PnpCreationMap(const PrinterLibrary& library);
// The same with the captions "Base" and "Tank1" to "Tank8".
std::string PnpCreationMap2(const PrinterLibrary& library);
// (tank control, i, "Tank" i + 1) for each tank record at 0x700 + 32 i of the
// module that the local engine reads with its stock at or below its reorder
// volume; nothing for a type that is not exactly one of the library's models,
// without an engine, or for a record that cannot be read.
std::string WarningMap(const PrinterLibrary& library, long address, const char* moduleType);

}  // namespace qa
