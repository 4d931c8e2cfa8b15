/*
 * Decodes the fixed layouts of a module's store header and 64-byte transaction records, and maps a
 * transaction number onto its slot in the ring.
 */
#include "controls/QA410/printer_memory.h"

#include <cstring>

#include "platform/bytes/little_endian.h"

namespace qa {
namespace {

// Byte offsets inside a transaction record; the four-byte fields are read little-endian.
constexpr size_t kNumber = 1;
constexpr size_t kTime = 5;
constexpr size_t kJob = 19;
constexpr size_t kUser = 41;
constexpr size_t kTank = 43;
constexpr size_t kVolume = 47;

}  // namespace

uint32_t NextTransactionNumber(const std::array<uint8_t, kStoreHeaderSize>& header) {
    return platform::ReadLe32(&header[2]);
}

uint32_t TransactionAddress(uint32_t t, uint32_t ringSize) {
    // Numbers start at 1. With ringSize 912, transaction 1 sits at 0x1000, 912 at 0x1000 + 64 ×
    // 911 = 0xF3C0, and 913 wraps back to 0x1000.
    return kTransactionRing + static_cast<uint32_t>(kTransactionRecordSize) * ((t - 1) % ringSize);
}

TransactionRecord DecodeTransactionRecord(const std::array<uint8_t, kTransactionRecordSize>& r) {
    TransactionRecord t;
    t.number = platform::ReadLe32(&r[kNumber]);
    t.moduleTime = platform::ReadLe32(&r[kTime]);
    const auto* job = reinterpret_cast<const char*>(&r[kJob]);
    // strnlen is bounded by the 45 bytes left after offset 19, so a job without a NUL takes all
    // 45.
    t.job.assign(job, strnlen(job, r.size() - kJob));
    // Two bytes, low byte first.
    t.user = static_cast<uint16_t>(r[kUser] | r[kUser + 1] << 8);
    t.tank = r[kTank];
    t.volume = platform::ReadLe32(&r[kVolume]);
    return t;
}

}  // namespace qa
