#include "controls/Levlo/printer_tank.h"

#include "controls/framework/control_ini.h"
#include "controls/framework/printer_tank_record.h"
#include "engineclient/bcd_volume.h"
#include "engineclient/module_requests.h"

namespace levlo {

std::optional<TankValues> ReadPrinterTank(IEngineLink* engine, uint16_t address, int port) {
    controls::PrinterTankBytes record{};
    if (ReadModuleMemory(engine, address, controls::PrinterTankAddress(port), record.data(),
                         record.size()) != MODULE_OK)
        return std::nullopt;
    const controls::TankLevels levels = controls::DecodeTankLevels(record);
    TankValues v;
    v.maximum = HundredthsToDouble(levels.maximum);
    v.stock = HundredthsToDouble(levels.stock);
    v.reorder = HundredthsToDouble(levels.reorder);
    v.stop = HundredthsToDouble(levels.stop);
    v.name = controls::DecodeTankName(record);
    return v;
}

bool WritePrinterTank(const std::string& serverName, uint16_t address, int port,
                      const TankValues& v) {
    ComPtr<IEngineLink> engine = ConnectEngine(serverName.c_str(), controls::SystemIniPath());
    if (!engine) return false;
    const controls::PrinterTankBytes record =
        controls::EncodePrinterTank({v.maximum, v.stock, v.reorder, v.stop}, v.name);
    return WriteModuleMemory(engine.Get(), address, controls::PrinterTankAddress(port),
                             record.data(), record.size()) == MODULE_OK;
}

}  // namespace levlo
