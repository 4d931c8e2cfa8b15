/*
 * Reads the [Service] keys of the given INI file into a fresh CDockingSettings on every call;
 * nothing is kept between calls.
 */
#include "services/docking/docking_settings.h"

#include <cstdlib>

#include "platform/ini/ini.h"

namespace docking {

namespace {

// Room for the split text; keys read without a size use the header's default of 32.
constexpr size_t kSplitCharSize = 256;
constexpr size_t kFifoSize = 256;

}  // namespace

std::string ReadServiceKey(const std::string& iniPath, const char* key, const char* def,
                           size_t bufferSize) {
    return platform::Ini::GetString(kServiceSection, key, def, iniPath, bufferSize);
}

CDockingSettings ReadDockingSettings(const std::string& iniPath) {
    CDockingSettings s;
    s.splitChar = ReadServiceKey(iniPath, "SplitChar", "", kSplitCharSize);
    // A switch is on only for exactly "1": "01", "true" or " 1" leave it off, and so does a
    // missing key through its default "0".
    s.pcTime = ReadServiceKey(iniPath, "PcTime", "0") == "1";
    s.pcFluidNameAndPartNo = ReadServiceKey(iniPath, "PcFluidNameAndPartNo", "0") == "1";
    s.pcUserName = ReadServiceKey(iniPath, "PcUserName", "0") == "1";
    // Decimal, as atol reads it: text without digits gives 0.
    s.fifoFwt = std::atol(ReadServiceKey(iniPath, "FIFO_FWT", "0", kFifoSize).c_str());
    s.fifoHarbex = std::atol(ReadServiceKey(iniPath, "FIFO_Harbex", "0", kFifoSize).c_str());
    return s;
}

}  // namespace docking
