/*
 * Writes the keypad library's two creation maps: the pair map lists the PAD310 control with "0",
 * and the triple map adds the caption "PAD".
 */
#include "controls/PAD310/keypad_maps.h"

#include "controls/PAD310/keypad_ctrl.h"
#include "support/creation_map.h"

namespace pad {

std::string KeypadCreationMap() {
    support::CCreationMapWriter map;
    map.AddPair(kPad310Clsid, "0");
    return map.Finish();
}

std::string KeypadCreationMap2() {
    support::CCreationMapWriter map;
    map.AddTriple(kPad310Clsid, "0", "PAD");
    return map.Finish();
}

}  // namespace pad
