// The two control libraries that carry the PLC program and port properties
// dialogs: the PLC I/O library (models DIO310 and DIO410) and the tank
// monitor library (VTR310 and VTR410). They share the dialogs and differ in
// their wording, their models and the framework dialogs they carry.
#pragma once

#include <string>
#include <string_view>

#include "controls/framework/framework_dialogs.h"

namespace controls {

enum class PlcLibrary { Plc, TankMonitor };

// "DIO310" / "VTR310": the base model, without analogue sensors.
const char* BaseModel(PlcLibrary library);
// "DIO410" / "VTR410": the model with analogue sensors (items 2-7, 16-19, 98).
const char* AnalogueModel(PlcLibrary library);
// One of the library's two models (exact, case-sensitive).
bool IsLibraryModel(PlcLibrary library, std::string_view moduleType);
bool IsAnalogueModel(PlcLibrary library, std::string_view moduleType);

// "PLC" / "VTR": the caption of the library's connection boxes.
const char* LibraryCaption(PlcLibrary library);

// Login 212 with the library's text, 31 characters compared; Change Address
// 206 with the range 0x5000-0x5999 (PLC) or 0x8000-0x8999 (tank monitor);
// Reboot 234 (PLC) or 213 (tank monitor), "Reboot module ?", 186 x 47.
FrameworkDialogs PlcFrameworkDialogs(PlcLibrary library);

}  // namespace controls
