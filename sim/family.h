// The module families the simulator knows: type name, default address, the
// way they report, their points, settings and memory. Later models extend
// this table instead of the code.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/sim_types.h"

namespace sim {

struct FamilySetting {
    uint16_t code;
    SettingType type;
    uint32_t value;
    const char* format = nullptr;  // float settings: the format their replies carry
};

struct FamilyMemory {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

// A printer module's transaction ring and user table (capacity 0: no ring).
struct PrinterStore {
    uint32_t capacity = 0;   // records the ring holds
    uint32_t userTable = 0;  // memory address of the user table
    int users = 0;           // its 16-byte entries
};

struct FamilyInfo {
    const char* name;
    uint16_t defaultAddress;
    StatusKind status;
    int points;           // dispense points (reel host ports) or tank ports
    bool dispenses;       // can run the dispensing road
    bool printer;         // takes CMD_PRINT
    uint32_t memorySize;  // bytes of addressable memory
    std::vector<FamilySetting> settings;
    std::vector<FamilyMemory> memory;
    bool tankMonitor = false;  // reports P<n>/v, the analog volume of each port
    PrinterStore store{};
    bool keypadTest = false;    // has the test start-up that polls 0x9999
    bool programStore = false;  // keeps a logic program (selector 0x0810)
    bool analogue = false;      // 410 models: reports P<n>/rv, sv, v and p of its sensors
    bool ledDisplay = false;    // restarts on a write of 2 to menu 0x0803
    // Pairs its text status reports from the start (scenarios may change them).
    std::vector<std::pair<const char*, const char*>> pairs = {};
};

// The family of a type name (exact, case-sensitive), or nullptr.
const FamilyInfo* FindFamily(std::string_view name);
const std::vector<FamilyInfo>& Families();

// The per-port setting code: (port << 8) + index, ports 1..4.
constexpr uint16_t PortSetting(int port, int index) {
    return static_cast<uint16_t>((port << 8) + index);
}
constexpr int kPortReelIndex = 0;          // a reel point's reel number
constexpr int kPortTankIndex = 9;          // a reel point's tank number
constexpr int kPortPpuIndex = 4;           // a reel point's pulses per unit
constexpr int kPortValveOpenIndex = 0x23;  // a reel point's valve: 12-byte writes, kept raw
constexpr int kPortValveCloseIndex = 0x40;
constexpr int kChannelAreaIndex = 0x62;  // a 410 channel's area: the module builds its profile
// Where a channel's area float lives (channel 1..4), and its level profile:
// 1000 floats at (channel + 3) * 0x1000.
constexpr uint32_t ChannelAreaMemory(int channel) {
    return 0x3A50u + 64u * static_cast<uint32_t>(channel - 1);
}
// The logic program: loaded with command 0x0A, saved with 0x0B.
constexpr uint16_t kSelectorProgram = 0x0810;
constexpr uint8_t kProgramLoad = 0x0A;
constexpr uint8_t kProgramSave = 0x0B;
constexpr size_t kProgramMaxText = 250;  // what the load reply's length byte can carry
// Printer-module commands written with value 1, and its clock (read only).
constexpr uint16_t kPrinterDeleteTransactions = 0x0021;
constexpr uint16_t kPrinterDeleteUsers = 0x0262;
constexpr uint16_t kPrinterDeleteJobs = 0x0232;
constexpr uint16_t kPrinterClock = 0x0006;
// Printer-module report menus: written, the module prints that report.
constexpr uint16_t kPrinterReportAll = 0x0220;
constexpr uint16_t kPrinterReportFirstNumber = 0x0221;
constexpr uint16_t kPrinterReportLastNumber = 0x2211;
constexpr uint16_t kPrinterReportJob = 0x0222;
constexpr uint16_t kPrinterReportEmployee = 0x0223;
// A keypad's menu function (its text status "MN/fn"): 1 while it is idle,
// another while its dispense runs; "bc" tells a device on its serial port.
constexpr char kKeypadFunction[] = "MN/fn";
constexpr char kKeypadIdle[] = "1";
constexpr char kKeypadBusy[] = "2";
// An LED display restarts when 2 is written to this menu entry, which it
// otherwise does not know.
constexpr uint16_t kLedRebootMenu = 0x0803;
constexpr uint32_t kLedRebootValue = 2;
constexpr uint16_t kSettingOutputs = 0x0010;
constexpr uint16_t kSettingSphere = 0x0801;

}  // namespace sim
