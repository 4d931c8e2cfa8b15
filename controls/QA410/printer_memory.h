// A printer module's memory as the control libraries read and write it, and
// the records found there. Every decoder takes the record's bytes as they came
// from the module and reads nothing past them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "controls/framework/printer_tank_record.h"

namespace qa {

constexpr uint32_t kStoreHeader = 0x0020;  // 16 bytes; 2-5: the next transaction number
constexpr size_t kStoreHeaderSize = 16;
constexpr uint32_t kTankTable = controls::kPrinterTankTable;  // 8 records of 32 bytes
constexpr size_t kTankRecordSize = controls::kPrinterTankRecordSize;
constexpr int kTanks = 8;
constexpr uint32_t kUserTableSmall = 0x0C00;  // 32 records (QA410, QA310)
constexpr uint32_t kJobList = 0x0E00;         // 64 entries of 8 characters
constexpr size_t kJobListSize = 512;
constexpr uint32_t kTransactionRing = 0x1000;
constexpr size_t kTransactionRecordSize = 64;
constexpr uint32_t kUserTableLarge = 0xF000;  // 64 records (QA411, QA311)
constexpr uint32_t kReportTemplates = 0xF800;
constexpr uint32_t kReceiptTemplate = 0xFC00;
constexpr size_t kTemplateBlockSize = 1024;

// Menu codes of the printer module.
constexpr uint16_t kMenuDeleteTransactions = 0x0021;
constexpr uint16_t kMenuReportAll = 0x0220;
constexpr uint16_t kMenuReportFirstNumber = 0x0221;
constexpr uint16_t kMenuReportLastNumber = 0x2211;
constexpr uint16_t kMenuReportJob = 0x0222;
constexpr uint16_t kMenuReportEmployee = 0x0223;
constexpr uint16_t kMenuPeriodStart = 0x0225;
constexpr uint16_t kMenuPeriodEnd = 0x0226;

// The next transaction number of a store header (bytes 2-5, little-endian).
uint32_t NextTransactionNumber(const std::array<uint8_t, kStoreHeaderSize>& header);

// The memory address of transaction t in a ring of `ringSize` records.
uint32_t TransactionAddress(uint32_t t, uint32_t ringSize);

struct TransactionRecord {
    uint32_t number = 0;
    uint32_t moduleTime = 0;
    std::string job;  // the module's bytes up to their NUL, never past the record
    uint16_t user = 0;
    uint8_t tank = 0;
    uint32_t volume = 0;  // packed BCD, two decimals
};
TransactionRecord DecodeTransactionRecord(const std::array<uint8_t, kTransactionRecordSize>& r);

}  // namespace qa
