/*
 * Builds creation-map strings with CCreationMapWriter. The two PLC maps walk kMapPorts in its
 * fixed order and add each port number, alone or with its caption. The warning map walks the four
 * status words and adds a level port for each word that does not have both inputs off.
 */
#include "controls/plcbase/plc_creation_maps.h"

#include "controls/plcbase/plc_status.h"
#include "support/creation_map.h"

namespace controls {
namespace {

struct MapPort {
    int port;
    const char* caption;
};
// The array's order is the order of both maps: ports 1, 5, 2, 6, 3, 7, 4, 8, 13, 14.
constexpr MapPort kMapPorts[] = {{1, "Mv1"},   {5, "Level1"}, {2, "Mv2"}, {6, "Level2"},
                                 {3, "Mv3"},   {7, "Level3"}, {4, "Mv4"}, {8, "Level4"},
                                 {13, "OcRC"}, {14, "OcRE"}};

}  // namespace

std::string PlcCreationMap(const char* clsid) {
    support::CCreationMapWriter map;
    for (const MapPort& p : kMapPorts) map.AddPair(clsid, std::to_string(p.port));
    return map.Finish();
}

std::string PlcCreationMap2(const char* clsid) {
    support::CCreationMapWriter map;
    for (const MapPort& p : kMapPorts) map.AddTriple(clsid, std::to_string(p.port), p.caption);
    return map.Finish();
}

std::string TankWarningMap(const char* clsid, const platform::ModuleStatusWords& words) {
    support::CCreationMapWriter map;
    // Word k belongs to port 5 + k, so a word 2 without both off bits adds port "7" with the
    // caption "Level7".
    for (int k = 0; k < 4; ++k) {
        if ((words.word[k] & (WORD_INPUT_A_OFF | WORD_INPUT_B_OFF)) ==
            (WORD_INPUT_A_OFF | WORD_INPUT_B_OFF))
            continue;
        const std::string port = std::to_string(5 + k);
        map.AddTriple(clsid, port, "Level" + port);
    }
    return map.Finish();
}

}  // namespace controls
