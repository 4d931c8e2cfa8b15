// A tank record of a printer module's tank table, which the printer-module
// libraries (warning map) and the tank control read and the tank control
// writes: eight records of 32 bytes from 0x0700, record i for tank i + 1.
//
//   bytes 0-3 maximum, 4-7 stock, 8-11 reorder, 12-15 stop: packed BCD (hundredths)
//   bytes 16-31 the fluid name, single-byte text, NUL-padded or all 16 used
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace controls {

constexpr uint32_t kPrinterTankTable = 0x0700;
constexpr size_t kPrinterTankRecordSize = 32;
constexpr size_t kPrinterTankNameSize = 16;

using PrinterTankBytes = std::array<uint8_t, kPrinterTankRecordSize>;

// The memory address of the record of port p (tank p + 1): (p + 56) * 32.
uint32_t PrinterTankAddress(int port);

// The packed BCD counts of one record (hundredths).
struct TankLevels {
    uint32_t maximum = 0;
    uint32_t stock = 0;
    uint32_t reorder = 0;
    uint32_t stop = 0;
};
TankLevels DecodeTankLevels(const PrinterTankBytes& record);

// The fluid name of a record: bytes 16-31 up to the first NUL, read as
// Windows-1252 (UTF-8 here).
std::string DecodeTankName(const PrinterTankBytes& record);

// The record the PC writes: each volume as trunc((v + 0.001) * 100) in
// packed BCD (negative and NaN volumes as 0), then the first 16 characters of
// the name in Windows-1252 ('?' for what it lacks), NUL-padded, without a
// terminator when all 16 are used.
struct TankVolumes {
    double maximum = 0;
    double stock = 0;
    double reorder = 0;
    double stop = 0;
};
PrinterTankBytes EncodePrinterTank(const TankVolumes& volumes, const std::string& name);

}  // namespace controls
