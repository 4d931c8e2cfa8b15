/*
 * Programs the I/O modules. Each model pairs a table of port settings with an IoModel.
 * ProgramIoModule prints the header, connects, and downloads prompts either to the module's
 * address or through the host. It then writes every setting row to ports 1 to 4, runs the solenoid
 * test on all four ports until the operator stops choosing retry, and prints the model's done
 * line. The public entry points pick their model by its index in kModels.
 */
#include "tools/faktoro/io_procedures.h"

#include <cstdio>

#include "tools/faktoro/procedure.h"
#include "tools/faktoro/prompt_download.h"

namespace faktoro {
namespace {

// This equals the setting code of every table's "Mask" row, so the solenoid test writes that same
// setting.
constexpr uint16_t kMaskIndex = 0x01;
constexpr int64_t kSolenoidStepMs = 1000;

// The port settings of each model, in the order they are written. The labels'
// column widths differ from model to model.
constexpr SettingRow kDio310[] = {
    {0x00, "  -> ID          = %i        -> ", ValueKind::Port},
    {0x01, "  -> Mask        = 2        -> ", ValueKind::Number, 2},
    {0x08, "  -> Part Name   = %s    -> ", ValueKind::Text, 0, "Name%d"},
    {0x09, "  -> Part number = %s    -> ", ValueKind::Text, 0, "Part%d"},
};
constexpr SettingRow kDio410[] = {
    {0x00, "  -> ID             = %i        -> ", ValueKind::Port},
    {0x01, "  -> Mask           = 2        -> ", ValueKind::Number, 2},
    {0x02, "  -> Time           = 6        -> ", ValueKind::Number, 6},
    {0x03, "  -> Zero           = -0.080   -> ", ValueKind::Float, -0.08},
    {0x04, "  -> Span           = 1.018    -> ", ValueKind::Float, 1.018},
    {0x05, "  -> Density        = 1        -> ", ValueKind::Float, 1.0},
    {0x06, "  -> Max value      = 4000     -> ", ValueKind::Float, 4000.0},
    {0x07, "  -> LED Address    = 0        -> ", ValueKind::Number, 0},
    {0x08, "  -> Part Name      = %s    -> ", ValueKind::Text, 0, "Name%d"},
    {0x09, "  -> Part number    = %s    -> ", ValueKind::Text, 0, "Part%d"},
    {0x10, "  -> Sensor range   = 0.400    -> ", ValueKind::Float, 0.4},
    {0x11, "  -> Alert value    = 500      -> ", ValueKind::Float, 500.0},
    {0x12, "  -> Critical value = 250      -> ", ValueKind::Float, 250.0},
    {0x13, "  -> LED update     = 1s       -> ", ValueKind::Number, 1},
    {0x62, "  -> Geometry       = 1 m^2    -> GENERATING PROFILE -> ", ValueKind::Float, 1.0},
};
constexpr SettingRow kVtr310[] = {
    {0x00, "  -> Tank number = %i        -> ", ValueKind::Port},
    {0x01, "  -> Mask        = 13       -> ", ValueKind::Number, 13},
    {0x08, "  -> Fluid       = %s   -> ", ValueKind::Text, 0, "Fluid%d"},
    {0x09, "  -> Part        = %s    -> ", ValueKind::Text, 0, "Part%d"},
};
constexpr SettingRow kVtr410[] = {
    {0x00, "  -> Tank number = %i        -> ", ValueKind::Port},
    {0x01, "  -> Mask        = 13       -> ", ValueKind::Number, 13},
    {0x02, "  -> Time        = 6        -> ", ValueKind::Number, 6},
    {0x03, "  -> Zero        = -0.080   -> ", ValueKind::Float, -0.08},
    {0x04, "  -> Span        = 1.018    -> ", ValueKind::Float, 1.018},
    {0x05, "  -> Density     = 1        -> ", ValueKind::Float, 1.0},
    {0x06, "  -> MaxVolume   = 4000     -> ", ValueKind::Float, 4000.0},
    {0x07, "  -> LedAdress   = 0        -> ", ValueKind::Number, 0},
    {0x08, "  -> Fluid       = %s   -> ", ValueKind::Text, 0, "Fluid%d"},
    {0x09, "  -> Part        = %s    -> ", ValueKind::Text, 0, "Part%d"},
    {0x10, "  -> SensorRange = 0.400    -> ", ValueKind::Float, 0.4},
    {0x11, "  -> Reorder     = 500      -> ", ValueKind::Float, 500.0},
    {0x12, "  -> Stop volume = 250      -> ", ValueKind::Float, 250.0},
    {0x62, "  -> Geometry    = 1 m^2    -> GENERATING PROFILE -> ", ValueKind::Float, 1.0},
};

// PlcModel, PlcTankModel, TankModel and TankSensorModel return entries 0 to 3, so reordering this
// array changes which model each entry point programs.
const IoModel kModels[] = {
    {"DIO310", true, 600, 1000, kDio310, 9, 0, true, 2,
     "      Programing DIO310 done with no errors.     \n"},
    {"DIO410", false, 500, 500, kDio410, 9, 0, true, 2,
     "      Programing DIO410 done with no errors.     \n"},
    {"VTR410", false, 600, 1000, kVtr310, 9, 13, false, 13,
     "      Programing VTR310 done with no errors.     \n"},
    {"VTR410", false, 600, 1000, kVtr410, 9, 13, false, 13,
     "      Programing VTR410 done with no errors.     \n"},
};

void ProgramIoModule(ToolContext& tool, std::string_view name, uint16_t address,
                     const IoModel& model) {
    CProcedure p(tool, name, address);
    p.Header();
    // A failed connection ends the whole procedure before anything is written.
    ComPtr<IEngineLink> engine = p.ConnectOrEnd();
    if (!engine) return;
    if (model.addressedDownload) {
        // %4.4X prints the address as four upper-case hex digits, for example 0x12 as "0012".
        p.Print("Programing Host\nDownload English to %s on address %4.4X\n  Wait ....\n  -> ",
                p.Model().c_str(), address);
        DownloadLanguage(tool, engine.Get(), address, model.table, kPromptLanguage);
    } else {
        DownloadHostPrompts(p, engine.Get(), "Programing Host\n", model.table);
    }
    p.Print("\n");
    p.Pause(model.afterDownloadMs);
    // Ports are numbered from 0 inside the code but shown from 1, so "Port1" to "Port4" are
    // printed.
    for (int port = 0; port < 4; ++port) {
        p.Print("Programing Port%d\n", port + 1);
        ProgramIoPort(p, model, port);
    }
    p.Pause(model.beforeTestMs);
    do {
        p.Print("Starting valve test\n");
        for (int port = 0; port < 4; ++port) TestPortSolenoid(p, model, port);
        p.Print(
            "OBSERVE ! Key switch must be in online position.\n\n"
            "Press <Y> to retry valve or <ENTER> to continue.\n\n");
    } while (p.KeyIs('Y'));
    p.DoneBanner(model.doneLine);
}

}  // namespace

const IoModel& PlcModel() {
    return kModels[0];
}
const IoModel& PlcTankModel() {
    return kModels[1];
}
const IoModel& TankModel() {
    return kModels[2];
}
const IoModel& TankSensorModel() {
    return kModels[3];
}

// Each port gets its own connection, and a port whose connection fails is skipped with no settings
// written. Rows are written in table order, each with the port number from 1 to 4.
void ProgramIoPort(CProcedure& p, const IoModel& model, int portIndex) {
    ComPtr<IEngineLink> engine = p.ConnectPort();
    if (!engine) return;
    for (const SettingRow& row : model.portSettings)
        p.SettingRowLine(engine.Get(), row, portIndex + 1);
    p.Print("\n");
}

// Writes ON, then OFF, then, only for models that ask for it, the model's mask, with a one-second
// pause after each write. For port 3 the first label is "  -> Port 3 Sol  = ON       -> ", which
// fits in the 48-byte buffer.
void TestPortSolenoid(CProcedure& p, const IoModel& model, int portIndex) {
    ComPtr<IEngineLink> engine = p.ConnectPort();
    if (!engine) return;
    const int port = portIndex + 1;
    const uint16_t mask = PortCode(port, kMaskIndex);
    char on[48];
    std::snprintf(on, sizeof on, "  -> Port %d Sol  = ON       -> ", port);
    p.SettingLine(engine.Get(), on, mask, model.solenoidOn);
    p.Pause(kSolenoidStepMs);
    p.SettingLine(engine.Get(), "                 = OFF      -> ", mask, model.solenoidOff);
    p.Pause(kSolenoidStepMs);
    if (model.solenoidDefault) {
        p.SettingLine(engine.Get(), "                 = DEFAULT  -> ", mask, model.mask);
        p.Pause(kSolenoidStepMs);
    }
    p.Print("\n");
}

// Each of these four entry points only binds one model to the shared ProgramIoModule.
void ProgramPlcModule(ToolContext& tool, std::string_view model, uint16_t address) {
    ProgramIoModule(tool, model, address, PlcModel());
}
void ProgramPlcTankModule(ToolContext& tool, std::string_view model, uint16_t address) {
    ProgramIoModule(tool, model, address, PlcTankModel());
}
void ProgramTankModule(ToolContext& tool, std::string_view model, uint16_t address) {
    ProgramIoModule(tool, model, address, TankModel());
}
void ProgramTankSensorModule(ToolContext& tool, std::string_view model, uint16_t address) {
    ProgramIoModule(tool, model, address, TankSensorModel());
}

}  // namespace faktoro
