/*
 * Programs three module models with CProcedure. The NUM310 gets its prompts and two settings. The
 * NUM311 gets its prompts, sphere and display settings, sixteen preset volumes, reel point 1 with
 * its LED at 4000, and a repeatable valve test. The KVNX310 gets its prompts, the sphere setting,
 * four reel points without an LED, a cleared internal user database and a valve test on all four
 * ports. Each group of settings opens a connection of its own with Connect; when that fails the
 * group is skipped and nothing is counted. DoneBanner reports what was counted.
 */
#include "tools/faktoro/reel_led_procedures.h"

#include <cstdio>

#include "engineclient/bus_frame.h"
#include "tools/faktoro/procedure.h"
#include "tools/faktoro/prompt_download.h"
#include "tools/faktoro/setting_rows.h"

namespace faktoro {
namespace {

// The valve tests write to the model's fixed address, whatever the module's.
constexpr uint16_t kReelHostAddress = 0x1000;
// The fixed address the NUM311's valve test writes to.
constexpr uint16_t kPresetDisplayAddress = 0x4000;
// Open is written under port index 0x23 and close under 0x40, so port 1 uses codes 0x0123 and
// 0x0140.
constexpr uint16_t kValveOpenIndex = 0x23;
constexpr uint16_t kValveCloseIndex = 0x40;
constexpr uint32_t kValveOpen = 0x0100;
constexpr uint32_t kValveClosed = 0;
// The memory address of the internal user database, and how many zero bytes clear it.
constexpr uint32_t kUserDatabase = 0x0200;
constexpr size_t kUserDatabaseLength = 63;
// ProgramReelPoint recognizes this row by its index and writes the LED's own label and address in
// its place, so the row's null label is never printed.
constexpr uint16_t kLedAddressIndex = 0x08;

// A reel point. The LED address row takes the label and value of the model's LED.
constexpr SettingRow kReelPoint[] = {
    {0x00, "  -> Reel Number  = %i        -> ", ValueKind::Port},
    {0x01, "  -> GROUP        = ABCDEFGH -> ", ValueKind::Number, 255},
    {0x02, "  -> Mask         = 111      -> ", ValueKind::Number, 111},
    {0x03, "  -> TimeOut      = 5        -> ", ValueKind::Number, 5},
    {0x04, "  -> PPU-F        = 328.00   -> ", ValueKind::Float, 328.0},
    {0x05, "  -> MinVolume    = 0.50     -> ", ValueKind::Bcd, 0.50},
    {0x06, "  -> MaxVolume    = 10.00    -> ", ValueKind::Bcd, 10.00},
    {0x07, "  -> DB Address   = 2999(PC) -> ", ValueKind::Number, ADDRESS_DATABASE},
    {kLedAddressIndex, nullptr, ValueKind::Number},
    {0x09, "  -> Tank number  = %i        -> ", ValueKind::Port},
    {0x10, "  -> LED decimals = 2        -> ", ValueKind::Number, 2},
    {0x11, "  -> SecDB Address= 0000(DISABLED) -> ", ValueKind::Number, 0},
};

// Written under its own code, without a port.
constexpr SettingRow kSphere{0x0801, "  -> SphereNumber = 0        -> ", ValueKind::Number, 0};
constexpr SettingRow kDisplay[] = {
    {0x0010, "  -> Visual time  = 30 s     -> ", ValueKind::Number, 30},
    {0x0011, "  -> Display Mask = 0        -> ", ValueKind::Number, 0},
    {0x0012, "  -> Clone Addr.  = 0000     -> ", ValueKind::Number, 0},
};
// Presets 1 to 16 go to codes 0x0040 to 0x004F.
constexpr uint16_t kFirstPreset = 0x0040;
constexpr int kPresets = 16;

// The NUM310's settings, each on a line of its own words.
constexpr SettingRow kLedDisplay[] = {
    {0x0104, "Set PPU to 328....", ValueKind::Number, 328},
    {0x0010, "Set VTime to 30....", ValueKind::Number, 30},
};

// Each of the two writes is reported on its own line and counted separately on failure. The valve
// stays open for openMs between them.
void OpenAndClose(CProcedure& p, IEngineLink* engine, uint16_t fixedAddress, int port,
                  int64_t openMs) {
    char label[32];
    std::snprintf(label, sizeof label, "  -> Port%d Open  -> ", port);
    p.ReportSetting(engine, fixedAddress, label, PortCode(port, kValveOpenIndex), kValveOpen);
    p.Pause(openMs);
    p.ReportSetting(engine, fixedAddress, "           Close -> ", PortCode(port, kValveCloseIndex),
                    kValveClosed);
    p.Print("\n");
}

}  // namespace

void ProgramReelPoint(CProcedure& p, int portIndex, const ReelPointLed& led) {
    // Each reel point uses its own connection. A port skipped here has already been counted by
    // ConnectPort.
    ComPtr<IEngineLink> engine = p.ConnectPort();
    if (!engine) return;
    // Port indices 0 to 3 become ports 1 to 4, used both in the codes and in the %i labels. On
    // port 2 the tank number row is written under 0x0209 with value 2.
    const int port = portIndex + 1;
    for (const SettingRow& row : kReelPoint) {
        if (row.code == kLedAddressIndex)
            p.SettingLine(engine.Get(), led.label, PortCode(port, row.code), led.address);
        else
            p.SettingRowLine(engine.Get(), row, port);
    }
    p.Print("\n");
}

void ProgramLedDisplay(ToolContext& tool, std::string_view model, uint16_t address) {
    CProcedure p(tool, model, address);
    ComPtr<IEngineLink> engine = p.Connect();
    if (!engine) return;  // this model says nothing
    // This model prints its own lead-in without a header and calls DownloadLanguage directly.
    p.Print("Download English to %s on address %4.4X\n  Wait ....", p.Model().c_str(), address);
    DownloadLanguage(tool, engine.Get(), address, p.Model(), kPromptLanguage);
    p.Pause(600);
    for (const SettingRow& row : kLedDisplay)
        p.ReportSetting(engine.Get(), address, row.label, row.code, RowValue(row, 0), "Error\n");
    p.DoneBanner("     Programing NUM310 done with no errors.      \n");
}

void ProgramLedPresetDisplay(ToolContext& tool, std::string_view model, uint16_t address) {
    CProcedure p(tool, model, address);
    p.Header();
    // A null result ends the procedure before any download and without the banner.
    ComPtr<IEngineLink> engine = p.ConnectOrEnd();
    if (!engine) return;
    DownloadHostPrompts(p, engine.Get());
    p.Pause(500);
    // If this connection fails, the sphere and display lines are skipped without being counted.
    ComPtr<IEngineLink> settings = p.Connect();
    if (settings) {
        p.SettingRowLine(settings.Get(), kSphere);
        p.Print("\nProgramming display\n");
        for (const SettingRow& row : kDisplay) p.SettingRowLine(settings.Get(), row);
    }
    p.Print("\n");
    p.Pause(500);
    p.Print("Programming the 16 presets\n");
    settings = p.Connect();
    if (settings) {
        for (int n = 1; n <= kPresets; ++n) {
            char value[16], label[48];
            // For n = 3: the value text "3.00", the label "  -> Preset 3     = 3.00     -> ", code
            // 0x0042, and BCD 3.00.
            std::snprintf(value, sizeof value, "%d.00", n);
            std::snprintf(label, sizeof label, "  -> Preset %-6d= %-9s-> ", n, value);
            // The row points into the local label buffer, so it is only valid within this
            // iteration.
            const SettingRow preset{static_cast<uint16_t>(kFirstPreset + n - 1), label,
                                    ValueKind::Bcd, static_cast<double>(n)};
            p.SettingRowLine(settings.Get(), preset);
        }
    }
    p.Print("\n");
    p.Pause(500);
    p.Print("Programing Port1\n");
    ProgramReelPoint(p, 0, kPresetDisplayLed);
    p.Pause(500);
    // Y repeats the test and any other key continues. Each pass can add to the error count.
    do {
        p.Print("Starting valve test\n");
        // The valve test uses the first connection, from ConnectOrEnd, not the settings
        // connection.
        OpenAndClose(p, engine.Get(), kPresetDisplayAddress, 1, 1000);
        p.Print("Press <Y> to retry valves or <ENTER> to continue.\n\n");
    } while (p.KeyIs('Y'));
    p.DoneBanner("     Programing NUM311 done with no errors.      \n");
}

void ProgramDispenseModule(ToolContext& tool, std::string_view model, uint16_t address) {
    CProcedure p(tool, model, address);
    p.Header();
    ComPtr<IEngineLink> engine = p.ConnectOrEnd();
    if (!engine) return;
    DownloadHostPrompts(p, engine.Get());
    p.Pause(500);
    ComPtr<IEngineLink> settings = p.Connect();
    if (settings) p.SettingRowLine(settings.Get(), kSphere);
    p.Print("\n");
    p.Pause(500);
    // All four reel points are written with no LED.
    for (int port = 0; port < 4; ++port) {
        p.Print("Programing Port%d\n", port + 1);
        ProgramReelPoint(p, port, kNoLed);
    }
    p.Pause(1000);
    // The module keeps its users here; only success leaves this step.
    const uint8_t none[kUserDatabaseLength] = {};
    p.Print("Initialize internal user DB\n  -> Wait ....\n");
    p.Pause(1000);
    // Failures here are neither counted nor shown in the banner. Each retry waits 1000 ms.
    while (!p.WriteMemory(engine.Get(), kUserDatabase, none, sizeof none)) {
        p.Print("  -> Error....Retry\nInitialize internal user DB\n  -> Wait ....\n");
        p.Pause(1000);
    }
    p.Print("  -> OK\n\n");
    p.Pause(1000);
    do {
        p.Print("Starting valve test\n");
        for (int port = 1; port <= 4; ++port)
            OpenAndClose(p, engine.Get(), kReelHostAddress, port, 500);
        p.Print(
            "OBSERVE ! Key switch must be in online position.\n\n"
            "Press <Y> to retry valves or <ENTER> to continue.\n\n");
    } while (p.KeyIs('Y'));
    p.DoneBanner("    Programing KVNX310 done with no errors.      \n");
}

}  // namespace faktoro
