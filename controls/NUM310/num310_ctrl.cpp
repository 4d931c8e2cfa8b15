/*
 * Builds the NUM310 LED display control as a CLedCtrl driven by one fixed LedLibrary description.
 * It also writes the library's two creation maps.
 */
#include "controls/NUM310/num310_ctrl.h"

#include "support/creation_map.h"

namespace led {
namespace {

// One description shared by every CNum310Ctrl; CLedCtrl reads its fields.
const LedLibrary kLibrary{
    LedFamily::Num310,       kNum310ClassName,           &DecodeNum310, QPoint(17, 37), 8,
    "LED display is online", "LED display is not found", 0x4000,        0x4999,         true};

}  // namespace

CNum310Ctrl::CNum310Ctrl(QWidget* parent) : CLedCtrl(parent, kLibrary) {}

std::string Num310CreationMap() {
    support::CCreationMapWriter map;
    map.AddPair(kNum310Clsid, "0");
    return map.Finish();
}

// Same entry as Num310CreationMap, written as a triple with the caption "Led".
std::string Num310CreationMap2() {
    support::CCreationMapWriter map;
    map.AddTriple(kNum310Clsid, "0", "Led");
    return map.Finish();
}

}  // namespace led
