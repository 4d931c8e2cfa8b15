// The download tool's own INI file (db.ini beside the program): [DB] names
// the module, the period, the output file and its line template, and keeps
// the number of the last transaction written.
#pragma once

#include <cstdint>
#include <string>

namespace download {

constexpr const char* kDbSection = "DB";
constexpr const char* kDefaultFormat =
    "%5.5@01,%@13/%@12/%@10,%-10@07,%8@03,%2@06,%2@05,%15@21, , %6.3@09,00";
// The longest period a 32-bit millisecond timer holds in whole minutes.
constexpr uint32_t kMaxTimeMinutes = 35791;

// Hexadecimal, "0x" allowed; empty gives 0.
uint16_t ReadModuleAddress(const std::string& ini);
// Minutes with automatic base; 0 or empty: no timer. Capped at kMaxTimeMinutes.
uint32_t ReadTimeMinutes(const std::string& ini);
std::string ReadFileName(const std::string& ini);
std::string ReadFormat(const std::string& ini);
// Automatic base; empty gives 0.
uint32_t ReadLastRecord(const std::string& ini);
// Written as "%d" (atomic and synced); false when the file cannot be written.
bool WriteLastRecord(const std::string& ini, uint32_t n);

}  // namespace download
