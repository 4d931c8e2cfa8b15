#include "sim/family.h"

namespace sim {
namespace {

std::vector<FamilySetting> PortSettings(int ports, bool ppu) {
    std::vector<FamilySetting> s;
    for (int p = 1; p <= ports; ++p) {
        s.push_back({PortSetting(p, kPortTankIndex), kSettingByte, static_cast<uint32_t>(p)});
        if (ppu)
            s.push_back(
                {PortSetting(p, kPortPpuIndex), kSettingFloat, 0x42C80000u /* 100.0 */, "%.2f"});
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
    return {
        {0x0021, kSettingWord, 0}, {0x0220, kSettingWord, 0}, {0x0221, kSettingWord, 0},
        {0x0222, kSettingRaw, 0},  {0x0223, kSettingWord, 0}, {0x0225, kSettingRaw, 0},
        {0x0226, kSettingRaw, 0},  {0x2211, kSettingWord, 0}, {kSettingSphere, kSettingWord, 1}};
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

std::vector<FamilyInfo> BuildFamilies() {
    const std::vector<FamilySetting> keypad{{0x0010, kSettingWord, 60},
                                            {kSettingSphere, kSettingWord, 1},
                                            {0x0803, kSettingWord, 9600}};
    const std::vector<FamilySetting> outputs{{kSettingOutputs, kSettingHexWord, 0}};
    return {
        {"KVNX310",
         0x1000,
         StatusKind::Text,
         4,
         true,
         false,
         0x4000,
         Concat(PortSettings(4, true), {{kSettingSphere, kSettingWord, 1}}),
         {}},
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
        {"PAD310", 0x3000, StatusKind::Text, 1, true, false, 0x1000, keypad, {}, false, {}, true},
        {"ZPAD310", 0x3000, StatusKind::Text, 1, true, false, 0x1000, keypad, {}, false, {}, true},
        {"NUM310", 0x4000, StatusKind::Text, 0, false, false, 0x1000, LedSettings(), {}},
        {"NUM311",
         0x4000,
         StatusKind::Text,
         1,
         false,
         false,
         0x1000,
         Concat(LedSettings(), PortSettings(1, false)),
         {}},
        {"QDSP310",
         0x4000,
         StatusKind::Text,
         1,
         false,
         false,
         0x1000,
         Concat(LedSettings(), PortSettings(1, false)),
         {}},
        {"DIO310",
         0x5000,
         StatusKind::Text,
         4,
         false,
         false,
         0x1000,
         Concat(outputs, PortSettings(4, false)),
         {}},
        {"DIO410",
         0x5000,
         StatusKind::Text,
         4,
         false,
         false,
         0x1000,
         Concat(outputs, PortSettings(4, false)),
         {}},
        {"VTR310",
         0x8000,
         StatusKind::Text,
         4,
         false,
         false,
         0x1000,
         Concat(outputs, PortSettings(4, false)),
         {},
         true},
        {"VTR410",
         0x8000,
         StatusKind::Text,
         4,
         false,
         false,
         0x1000,
         Concat(outputs, PortSettings(4, false)),
         {},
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
