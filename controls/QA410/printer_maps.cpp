/*
 * Builds the creation map strings the exports return, using CCreationMapWriter. The plain maps
 * hold fixed pairs or triples for the module's own control and its kTanks tank controls. The
 * warning map lists only the tanks whose stock, read from the module through the engine, is at or
 * below reorder.
 */
#include "controls/QA410/printer_maps.h"

#include <array>

#include "controls/QA410/printer_memory.h"
#include "controls/framework/control_ini.h"
#include "engineclient/engine_link.h"
#include "engineclient/module_requests.h"
#include "support/creation_map.h"

namespace qa {

std::string PnpCreationMap(const PrinterLibrary& library) {
    support::CCreationMapWriter map;
    map.AddPair(library.mapClsid, "0");
    // Tanks are numbered from 0 in the map: "0" to "7".
    for (int i = 0; i < kTanks; ++i) map.AddPair(support::kTankControlClsid, std::to_string(i));
    return map.Finish();
}

std::string PnpCreationMap2(const PrinterLibrary& library) {
    support::CCreationMapWriter map;
    map.AddTriple(library.mapClsid, "0", "Base");
    for (int i = 0; i < kTanks; ++i)
        map.AddTriple(support::kTankControlClsid, std::to_string(i),
                      "Tank" + std::to_string(i + 1));
    return map.Finish();
}

std::string WarningMap(const PrinterLibrary& library, long address, const char* moduleType) {
    support::CCreationMapWriter map;
    // A null or unknown type returns an empty finished map without connecting to the engine.
    if (!moduleType || !ModelOf(library, moduleType)) return map.Finish();
    // Unlike the dialogs, no server name is passed.
    ComPtr<IEngineLink> link = ConnectEngine(nullptr, controls::SystemIniPath());
    if (!link) return map.Finish();
    for (int i = 0; i < kTanks; ++i) {
        controls::PrinterTankBytes record{};
        if (ReadModuleMemory(link.Get(), static_cast<uint16_t>(address),
                             controls::PrinterTankAddress(i), record.data(),
                             record.size()) != MODULE_OK)
            continue;
        const controls::TankLevels tank = controls::DecodeTankLevels(record);
        // Equal counts as low: stock 500 with reorder 500 is listed.
        if (tank.stock <= tank.reorder)
            map.AddTriple(support::kTankControlClsid, std::to_string(i),
                          "Tank" + std::to_string(i + 1));
    }
    return map.Finish();
}

}  // namespace qa
