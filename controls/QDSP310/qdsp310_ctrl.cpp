/*
 * Gives the QDSP display control its library description and builds the library's two creation
 * maps. Each map pairs the display control with the HOSE310 reel control, and the second map also
 * names a role for each entry.
 */
#include "controls/QDSP310/qdsp310_ctrl.h"

#include "controls/HOSE310/hose310_ctrl.h"
#include "support/creation_map.h"

namespace led {
namespace {

const LedLibrary kLibrary{
    LedFamily::Qdsp310,       kQdsp310ClassName,           &DecodeQdsp310, QPoint(17, 39), 7,
    "QDSP display is online", "QDSP display is not found", 0x6000,         0x6999,         false};

}  // namespace

CQDSP310Ctrl::CQDSP310Ctrl(QWidget* parent) : CLedCtrl(parent, kLibrary) {}

std::string Qdsp310CreationMap() {
    support::CCreationMapWriter map;
    map.AddPair(kQdsp310Clsid, "0");
    map.AddPair(hose::kHose310Clsid, "1");
    return map.Finish();
}

std::string Qdsp310CreationMap2() {
    support::CCreationMapWriter map;
    map.AddTriple(kQdsp310Clsid, "0", "Led");
    map.AddTriple(hose::kHose310Clsid, "1", "Port1");
    return map.Finish();
}

}  // namespace led
