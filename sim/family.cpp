#include "sim/family.h"

namespace sim {
namespace {

// The items of a reel point (reel hosts, the NUM311's and the tank displays'
// point) with the factory's values: reel number, groups, flags, time-out,
// pulses per unit, volume limits (packed BCD), the database, LED and second
// database addresses, decimals, tank; and the valve codes, whose values the
// firmware alone reads. The reel and tank numbers follow the points.
std::vector<FamilySetting> ReelPortSettings(int ports) {
    std::vector<FamilySetting> s;
    for (int p = 1; p <= ports; ++p) {
        const auto port = static_cast<uint32_t>(p);
        const std::vector<FamilySetting> items{
            {PortSetting(p, kPortReelIndex), kSettingWord, port},
            {PortSetting(p, 0x01), kSettingWord, 0xFF},
            {PortSetting(p, 0x02), kSettingWord, 0x6F},
            {PortSetting(p, 0x03), kSettingWord, 5},
            {PortSetting(p, kPortPpuIndex), kSettingFloat, 0x43A40000u /* 328.0 */, "%.2f"},
            {PortSetting(p, 0x05), kSettingBcd, 0x00000050},
            {PortSetting(p, 0x06), kSettingBcd, 0x00001000},
            {PortSetting(p, 0x07), kSettingHexWord, 0x2999},
            {PortSetting(p, 0x08), kSettingHexWord, 0x4000},
            {PortSetting(p, kPortTankIndex), kSettingByte, port},
            {PortSetting(p, 0x10), kSettingByte, 2},
            {PortSetting(p, 0x11), kSettingHexWord, 0},
            {PortSetting(p, kPortValveOpenIndex), kSettingHexWord, 0},
            {PortSetting(p, kPortValveCloseIndex), kSettingHexWord, 0},
        };
        s.insert(s.end(), items.begin(), items.end());
    }
    return s;
}

// The items of a PLC or tank module channel: id, flags, name and part number
// (texts); the 410 models add the analogue sensor's items and the area from
// which the module generates its level profile.
std::vector<FamilySetting> ChannelSettings(bool analogue) {
    std::vector<FamilySetting> s;
    for (int p = 1; p <= 4; ++p) {
        const std::vector<FamilySetting> items{
            {PortSetting(p, 0x00), kSettingWord, static_cast<uint32_t>(p)},
            {PortSetting(p, 0x01), kSettingWord, 0},
            {PortSetting(p, 0x08), kSettingRaw, 0},
            {PortSetting(p, 0x09), kSettingRaw, 0},
        };
        s.insert(s.end(), items.begin(), items.end());
        if (!analogue) continue;
        const std::vector<FamilySetting> sensor{
            {PortSetting(p, 0x02), kSettingWord, 1},
            {PortSetting(p, 0x03), kSettingFloat, 0x00000000 /* 0.0 */, "%.3f"},
            {PortSetting(p, 0x04), kSettingFloat, 0x3F800000 /* 1.0 */, "%.3f"},
            {PortSetting(p, 0x05), kSettingFloat, 0x3F800000, "%.3f"},
            {PortSetting(p, 0x06), kSettingFloat, 0x447A0000 /* 1000.0 */, "%.1f"},
            {PortSetting(p, 0x07), kSettingHexWord, 0},
            {PortSetting(p, 0x10), kSettingFloat, 0x3ECCCCCD /* 0.4 */, "%.3f"},
            {PortSetting(p, 0x11), kSettingFloat, 0, "%.1f"},
            {PortSetting(p, 0x12), kSettingFloat, 0, "%.1f"},
            {PortSetting(p, 0x13), kSettingWord, 1},
            {PortSetting(p, kChannelAreaIndex), kSettingFloat, 0, "%.3f"},
        };
        s.insert(s.end(), sensor.begin(), sensor.end());
    }
    return s;
}

std::vector<FamilySetting> Concat(std::vector<FamilySetting> a,
                                  const std::vector<FamilySetting>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Printer modules: the transaction store header says "next number 1" (empty store).
FamilyMemory PrinterStoreHeader() {
    return {0x0020, {0, 0, 1, 0, 0, 0}};
}

std::vector<FamilySetting> PrinterSettings() {
    return {{kPrinterDeleteTransactions, kSettingWord, 0},
            {kPrinterReportAll, kSettingWord, 0},
            {kPrinterReportFirstNumber, kSettingWord, 0},
            {kPrinterReportJob, kSettingRaw, 0},
            {kPrinterReportEmployee, kSettingWord, 0},
            {0x0225, kSettingRaw, 0},
            {0x0226, kSettingRaw, 0},
            {kPrinterReportLastNumber, kSettingWord, 0},
            {kSettingSphere, kSettingWord, 1},
            {kPrinterDeleteUsers, kSettingWord, 0},
            {kPrinterDeleteJobs, kSettingWord, 0},
            {kPrinterClock, kSettingRaw, 0}};
}

// A keypad's memory as it leaves the factory: the [Reel:] prompt first, its
// serial port's four prompts without filters (every bit set) and with their
// texts and Block flag (records of 24 bytes from 0x00A0, the flags in the
// last byte), and an empty fast menu at 0x0800 (a zero first code ends it).
std::vector<FamilyMemory> KeypadMemory() {
    std::vector<FamilyMemory> memory{{0x0004, {1}}, {0x0020, std::vector<uint8_t>(128, 0xFF)}};
    const char* const prompts[] = {"Reel", "PIN", "WO", "Vol"};
    std::vector<uint8_t> records(4 * 24, 0);
    for (size_t i = 0; i < 4; ++i) {
        for (size_t c = 0; prompts[i][c]; ++c)
            records[24 * i + c] = static_cast<uint8_t>(prompts[i][c]);
        records[24 * i + 23] = 0x01;  // Block
    }
    memory.push_back({0x00A0, std::move(records)});
    return memory;
}

// A keypad model (both are alike here): time-out, sphere and speed settings,
// the memory as it leaves the factory, and the text status pairs of an idle
// keypad without a serial device.
FamilyInfo KeypadFamily(const char* name) {
    FamilyInfo f{name,
                 0x3000,
                 StatusKind::Text,
                 1,
                 true,
                 false,
                 0x1000,
                 {{0x0010, kSettingWord, 60},
                  {kSettingSphere, kSettingWord, 1},
                  {0x0803, kSettingWord, 9600}},
                 KeypadMemory()};
    f.keypadTest = true;
    f.pairs = {{kKeypadFunction, kKeypadIdle}, {"bc", "0"}};
    return f;
}

std::vector<FamilySetting> LedSettings() {
    std::vector<FamilySetting> s{{0x0010, kSettingWord, 10},
                                 {0x0011, kSettingByte, 0},
                                 {0x0012, kSettingHexWord, 0},
                                 {0x0104, kSettingWord, 100}};
    for (uint16_t n = 0; n < 16; ++n)
        s.push_back({static_cast<uint16_t>(0x0040 + n), kSettingBcd, 0});
    return s;
}

// An LED display model: the display's settings and presets, and the reel
// point the NUM311 and the tank displays carry.
FamilyInfo LedFamily(const char* name, StatusKind status, int points,
                     std::vector<FamilySetting> settings) {
    FamilyInfo f{name, 0x4000, status, points, false, false, 0x1000, std::move(settings), {}};
    f.ledDisplay = true;
    return f;
}

std::vector<FamilyInfo> BuildFamilies() {
    const std::vector<FamilySetting> outputs{{kSettingOutputs, kSettingHexWord, 0}};
    return {
        {"KVNX310",
         0x1000,
         StatusKind::Text,
         4,
         true,
         false,
         0x4000,
         Concat(ReelPortSettings(4), {{kSettingSphere, kSettingWord, 1}}),
         {},
         false,
         {},
         false,
         true},
        {"QA410",
         0x2000,
         StatusKind::Text,
         0,
         false,
         true,
         0x10000,
         PrinterSettings(),
         {PrinterStoreHeader()},
         false,
         {912, 0x0C00, 32}},
        {"QA411",
         0x2000,
         StatusKind::Text,
         0,
         false,
         true,
         0x10000,
         PrinterSettings(),
         {PrinterStoreHeader()},
         false,
         {896, 0xF000, 64}},
        {"QA310",
         0x2000,
         StatusKind::Text,
         0,
         false,
         true,
         0x10000,
         PrinterSettings(),
         {PrinterStoreHeader()},
         false,
         {912, 0x0C00, 32}},
        {"QA311",
         0x2000,
         StatusKind::Text,
         0,
         false,
         true,
         0x10000,
         PrinterSettings(),
         {PrinterStoreHeader()},
         false,
         {896, 0xF000, 64}},
        KeypadFamily("PAD310"),
        KeypadFamily("ZPAD310"),
        LedFamily("NUM310", StatusKind::Text, 0, LedSettings()),
        LedFamily("NUM311", StatusKind::Text, 1,
                  Concat(Concat(LedSettings(), ReelPortSettings(1)),
                         {{kSettingSphere, kSettingWord, 1}})),
        LedFamily("QDSP310", StatusKind::Text, 1, Concat(LedSettings(), ReelPortSettings(1))),
        // The engine derives no words from a QDSP311's text: it reports binary frames.
        LedFamily("QDSP311", StatusKind::Binary36, 1, Concat(LedSettings(), ReelPortSettings(1))),
        {"DIO310",
         0x5000,
         StatusKind::Text,
         4,
         false,
         false,
         0x8000,
         Concat(outputs, ChannelSettings(false)),
         {},
         false,
         {},
         false,
         true,
         false},
        {"DIO410",
         0x5000,
         StatusKind::Text,
         4,
         false,
         false,
         0x10000,
         Concat(outputs, ChannelSettings(true)),
         {},
         false,
         {},
         false,
         true,
         true},
        {"VTR310",
         0x8000,
         StatusKind::Text,
         4,
         false,
         false,
         0x8000,
         Concat(outputs, ChannelSettings(false)),
         {},
         true,
         {},
         false,
         true,
         false},
        {"VTR410",
         0x8000,
         StatusKind::Text,
         4,
         false,
         false,
         0x10000,
         Concat(outputs, ChannelSettings(true)),
         {},
         true,
         {},
         false,
         true,
         true},
    };
}

}  // namespace

const std::vector<FamilyInfo>& Families() {
    static const std::vector<FamilyInfo> families = BuildFamilies();
    return families;
}

const FamilyInfo* FindFamily(std::string_view name) {
    for (const auto& f : Families())
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace sim
