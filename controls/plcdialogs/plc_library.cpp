/*
 * Maps each PlcLibrary value to its model names, caption and framework dialog settings. Every
 * function takes the PLC value for PlcLibrary::Plc and the tank monitor value for any other value.
 */
#include "controls/plcdialogs/plc_library.h"

namespace controls {

const char* BaseModel(PlcLibrary library) {
    return library == PlcLibrary::Plc ? "DIO310" : "VTR310";
}

const char* AnalogueModel(PlcLibrary library) {
    return library == PlcLibrary::Plc ? "DIO410" : "VTR410";
}

bool IsLibraryModel(PlcLibrary library, std::string_view moduleType) {
    // Compared exactly: with Plc, "DIO410" matches, while "dio410" and "VTR310" do not.
    return moduleType == BaseModel(library) || moduleType == AnalogueModel(library);
}

bool IsAnalogueModel(PlcLibrary library, std::string_view moduleType) {
    return moduleType == AnalogueModel(library);
}

const char* LibraryCaption(PlcLibrary library) {
    return library == PlcLibrary::Plc ? "PLC" : "VTR";
}

FrameworkDialogs PlcFrameworkDialogs(PlcLibrary library) {
    FrameworkDialogs spec;
    // The login is the same in both libraries; Change Address and Reboot differ by library.
    spec.login.resourceId = 212;
    spec.login.text = "Type the password or press [Esc] to open in view only mode.";
    spec.login.compareChars = 31;  // both read into 32-byte buffers
    spec.changeAddress.resourceId = 206;
    spec.changeAddress.lowest = library == PlcLibrary::Plc ? 0x5000 : 0x8000;
    spec.changeAddress.highest = library == PlcLibrary::Plc ? 0x5999 : 0x8999;
    spec.reboot.resourceId = library == PlcLibrary::Plc ? 234 : 213;
    spec.reboot.caption = "Reboot module ?";
    spec.reboot.widthUnits = 186;
    spec.reboot.heightUnits = 47;
    return spec;
}

}  // namespace controls
