// The four-port I/O modules: PLC modules (DIO310, DIO410) and tank modules
// (VTR310, VTR410). Each gets its prompts, the settings of ports 1 to 4 and a
// solenoid test of each port.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tools/faktoro/setting_rows.h"
#include "tools/faktoro/tool_context.h"

namespace faktoro {

class CProcedure;

// What sets one model of the family apart.
struct IoModel {
    const char* table;        // the language table it reads
    bool addressedDownload;   // "Download English to ... on address ..." before the prompts
    int64_t afterDownloadMs;  // the pause after the prompts
    int64_t beforeTestMs;     // the pause before the solenoid test
    std::span<const SettingRow> portSettings;
    uint32_t solenoidOn;
    uint32_t solenoidOff;
    bool solenoidDefault;  // the DIO models also write their mask value again
    uint32_t mask;         // the programmed mask, the solenoid test's last value
    const char* doneLine;
};

const IoModel& PlcModel();         // DIO310
const IoModel& PlcTankModel();     // DIO410
const IoModel& TankModel();        // VTR310
const IoModel& TankSensorModel();  // VTR410

// One port's settings over a connection of its own (port index 0 to 3).
void ProgramIoPort(CProcedure& procedure, const IoModel& model, int portIndex);
// One port's solenoid switched on, off and (DIO) back to its mask.
void TestPortSolenoid(CProcedure& procedure, const IoModel& model, int portIndex);

void ProgramPlcModule(ToolContext& tool, std::string_view model, uint16_t address);
void ProgramPlcTankModule(ToolContext& tool, std::string_view model, uint16_t address);
void ProgramTankModule(ToolContext& tool, std::string_view model, uint16_t address);
void ProgramTankSensorModule(ToolContext& tool, std::string_view model, uint16_t address);

}  // namespace faktoro
