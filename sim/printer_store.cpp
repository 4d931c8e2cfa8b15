/*
 * Builds the byte images a simulated printer module's memory serves: transaction records, tank
 * levels and user entries, each in a zero-filled array so any byte not written reads as 0. A
 * seeded transaction is derived from its transaction number alone. PrinterStoredSpan works out
 * which numbers a ring of a given capacity still holds.
 */
#include "sim/printer_store.h"

#include <algorithm>

#include "engineclient/bcd_volume.h"
#include "platform/bytes/little_endian.h"
#include "sim/family.h"

namespace sim {

namespace {

constexpr size_t kNumber = 1;
constexpr size_t kTime = 5;
constexpr size_t kJob = 19;
constexpr size_t kJobLength = 16;
constexpr size_t kEmployee = 41;
constexpr size_t kTank = 43;
constexpr size_t kReel = 45;
constexpr size_t kDispensed = 47;
constexpr size_t kRequested = 51;

constexpr uint32_t kSeedStart = 1709625600;  // 2024-03-05 08:00:00 on the module's clock

void PutBcd(uint8_t* at, double volume) {
    const auto bytes = BcdVolumeBytes(DoubleToBcdVolume(volume));
    std::copy(bytes.begin(), bytes.end(), at);
}

}  // namespace

std::array<uint8_t, kPrinterRecordSize> EncodePrinterRecord(uint32_t number,
                                                            const PrinterTransaction& t) {
    std::array<uint8_t, kPrinterRecordSize> r{};
    platform::WriteLe32(&r[kNumber], number);
    platform::WriteLe32(&r[kTime], t.moduleTime);
    // The job is cut at 16 bytes, and a shorter one is followed by the array's zeros.
    std::copy_n(t.job.begin(), std::min(t.job.size(), kJobLength), &r[kJob]);
    platform::WriteLe16(&r[kEmployee], static_cast<uint16_t>(t.user));
    r[kTank] = t.tank;
    r[kReel] = t.reel;
    PutBcd(&r[kDispensed], t.dispensed);
    PutBcd(&r[kRequested], t.requested);
    return r;
}

PrinterTransaction SeedPrinterTransaction(uint32_t number) {
    PrinterTransaction t;
    t.moduleTime = kSeedStart + 60 * number;
    t.job = "WO-1";
    t.user = 1;
    // Odd numbers give tank 1 and even ones give tank 2: number 1 gives 1 + 0 and number 2 gives 1
    // + 1.
    t.tank = static_cast<uint8_t>(1 + (number + 1) % 2);
    t.reel = t.tank;
    t.requested = 10.0;
    // Cycles through nine volumes: number 1 gives 2.25, number 8 gives 9.25, and number 9 wraps
    // back to 1.25.
    t.dispensed = 1.0 + number % 9 + 0.25;
    return t;
}

std::array<uint8_t, kPrinterTankLevelsSize> EncodePrinterTankLevels(
    const PrinterTankLevels& levels) {
    std::array<uint8_t, kPrinterTankLevelsSize> r{};
    PutBcd(&r[0], levels.maximum);
    PutBcd(&r[4], levels.stock);
    PutBcd(&r[8], levels.reorder);
    PutBcd(&r[12], levels.stop);
    return r;
}

bool IsPrinterReportMenu(uint16_t code) {
    switch (code) {
        case kPrinterReportAll:
        case kPrinterReportFirstNumber:
        case kPrinterReportLastNumber:
        case kPrinterReportJob:
        case kPrinterReportEmployee:
            return true;
        default:
            return false;
    }
}

std::array<uint8_t, kPrinterUserSize> EncodePrinterUser(const PrinterUser& user) {
    std::array<uint8_t, kPrinterUserSize> e{};
    e[0] = 0xFF;
    platform::WriteLe16(&e[1], static_cast<uint16_t>(user.employee));
    std::copy_n(user.name.begin(), std::min<size_t>(user.name.size(), 8), &e[8]);
    return e;
}

StoredSpan PrinterStoredSpan(uint32_t next, uint32_t capacity) {
    // Below 2, no number has been used yet, and a zero capacity holds nothing; {1, 0} is the empty
    // span.
    if (next < 2 || capacity == 0) return {1, 0};
    const uint32_t last = next - 1;
    // Once more numbers have been used than the ring holds, the oldest are overwritten. Next 10
    // with capacity 4 gives 6..9, and next 3 with capacity 64 gives 1..2.
    return {last > capacity ? next - capacity : 1, last};
}

}  // namespace sim
