// A printer module's memory as the PC reads it: the transaction store (a
// header holding the next transaction number and a ring of 64-byte records),
// the user table and the tank table with the fluid names.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/sim_types.h"

namespace sim {

constexpr uint32_t kPrinterStoreHeader = 0x0020;  // bytes 2-5: the next transaction number
constexpr uint32_t kPrinterRing = 0x1000;  // record of transaction t: slot (t - 1) mod capacity
constexpr size_t kPrinterRecordSize = 64;
constexpr uint32_t kPrinterTankTable = 0x0700;  // record of tank t at + 32 * (t - 1)
constexpr size_t kPrinterTankRecordSize = 32;
constexpr size_t kPrinterTankLevelsSize = 16;  // maximum, stock, reorder, stop: packed BCD
constexpr size_t kPrinterTankNameOffset = 16;  // 16 characters
constexpr int kPrinterTanks = 8;
constexpr size_t kPrinterUserSize = 16;
constexpr uint32_t kPrinterJobList = 0x0E00;  // 64 entries of 8 characters
constexpr size_t kPrinterJobListSize = 512;
// A find reply carries the first bytes of the record: 3 header bytes, these
// and the checksum make the 63-byte frame.
constexpr size_t kFindReplyRecordBytes = 59;

// The stored record of transaction `number`: number in bytes 1-4, module time
// 5-8, job text from 19 (NUL padded), employee 41-42, tank 43, reel 45,
// dispensed volume 47-50 and requested volume 51-54 (packed BCD).
std::array<uint8_t, kPrinterRecordSize> EncodePrinterRecord(uint32_t number,
                                                            const PrinterTransaction& t);

// The transaction the simulator seeds as number `number`: a dispense of
// operator 1 on work order WO-1, from tank and reel 1 or 2 in turn, one
// minute after the one before.
PrinterTransaction SeedPrinterTransaction(uint32_t number);

// The first 16 bytes of a tank record: maximum, stock, reorder and stop volume.
std::array<uint8_t, kPrinterTankLevelsSize> EncodePrinterTankLevels(
    const PrinterTankLevels& levels);

// The report menus a printer module prints from when they are written.
bool IsPrinterReportMenu(uint16_t code);

// A user entry: in use (0xFF), employee number, then the name from byte 8.
std::array<uint8_t, kPrinterUserSize> EncodePrinterUser(const PrinterUser& user);

// The numbers a ring of `capacity` records holds when the next number is
// `next`: first..last, none when last < first.
struct StoredSpan {
    uint32_t first = 1;
    uint32_t last = 0;
    bool Holds(uint32_t n) const { return n >= first && n <= last; }
};
StoredSpan PrinterStoredSpan(uint32_t next, uint32_t capacity);

}  // namespace sim
