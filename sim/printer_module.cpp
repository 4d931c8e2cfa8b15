// The printer modules' own behaviour: the transaction ring, user table and
// tank table in module memory, the commands of their menu, their clock and
// the receipts they print.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "sim/printer_store.h"
#include "sim/sim_module.h"

namespace sim {
namespace {

constexpr uint8_t kPrinterPaperOut = 0x82;
constexpr uint8_t kPrinterOffline = 0x80;

}  // namespace

const PrinterStore& CSimModule::RequirePrinter() const {
    // A family with capacity 0 keeps no store. The methods that read or write the store for a
    // caller call this first, so a wrong module type fails with invalid_argument before any memory
    // is touched.
    if (family_.store.capacity == 0)
        throw std::invalid_argument(type_ + " keeps no transactions, users or tank names");
    return family_.store;
}

uint32_t CSimModule::NextTransactionNumberLocked() const {
    // The next transaction number is a little-endian 32-bit value two bytes into the store header
    // in module memory. The ring slots are derived from it.
    return platform::ReadLe32(ReadMemoryLocked(kPrinterStoreHeader + 2, 4).data());
}

uint32_t CSimModule::AddTransactionLocked(const PrinterTransaction& transaction) {
    const PrinterStore& store = RequirePrinter();
    // A stored 0 counts as 1, so numbering starts at 1.
    const uint32_t number = std::max<uint32_t>(NextTransactionNumberLocked(), 1);
    const auto record = EncodePrinterRecord(number, transaction);
    // Numbers map onto slots cyclically. With capacity 100, number 101 goes to slot 0 and
    // overwrites number 1.
    const uint32_t slot = (number - 1) % store.capacity;
    WriteMemoryLocked(kPrinterRing + static_cast<uint32_t>(kPrinterRecordSize) * slot, record.data(),
                      record.size());
    uint8_t next[4];
    // The counter moves on only after the record has been written.
    platform::WriteLe32(next, number + 1);
    WriteMemoryLocked(kPrinterStoreHeader + 2, next, sizeof next);
    return number;
}

uint32_t CSimModule::AddTransaction(const PrinterTransaction& transaction) {
    std::lock_guard lk(bus_.Mutex());
    return AddTransactionLocked(transaction);
}

void CSimModule::AddSeededLocked(int count) {
    RequirePrinter();
    // Each seed is built for the number it will get. That number is read again on every pass,
    // because each add moves the counter on.
    for (int i = 0; i < count; ++i)
        AddTransactionLocked(
            SeedPrinterTransaction(std::max<uint32_t>(NextTransactionNumberLocked(), 1)));
}

uint32_t CSimModule::AddSeededTransactions(int count) {
    std::lock_guard lk(bus_.Mutex());
    AddSeededLocked(count);
    return NextTransactionNumberLocked();
}

void CSimModule::SetNextTransactionNumber(uint32_t next) {
    std::lock_guard lk(bus_.Mutex());
    RequirePrinter();
    uint8_t bytes[4];
    platform::WriteLe32(bytes, next);
    WriteMemoryLocked(kPrinterStoreHeader + 2, bytes, sizeof bytes);
}

uint32_t CSimModule::NextTransactionNumber() const {
    std::lock_guard lk(bus_.Mutex());
    RequirePrinter();
    return NextTransactionNumberLocked();
}

void CSimModule::SetUserLocked(int slot, const PrinterUser& user) {
    const PrinterStore& store = RequirePrinter();
    // Valid slots run from 0 to users - 1; a family with no users rejects every slot.
    if (slot < 0 || slot >= store.users)
        throw std::invalid_argument("a " + type_ + " has user slots 0 to " +
                                    std::to_string(store.users - 1));
    const auto entry = EncodePrinterUser(user);
    WriteMemoryLocked(store.userTable + static_cast<uint32_t>(kPrinterUserSize * slot), entry.data(),
                      entry.size());
}

void CSimModule::SetUser(int slot, const PrinterUser& user) {
    std::lock_guard lk(bus_.Mutex());
    SetUserLocked(slot, user);
}

void CSimModule::SetTankFluidLocked(int tank, const std::string& name) {
    RequirePrinter();
    if (tank < 1 || tank > kPrinterTanks) throw std::invalid_argument("tanks are numbered 1 to 8");
    uint8_t field[16] = {};
    // Names longer than 16 bytes are cut, and shorter ones are zero-padded.
    std::memcpy(field, name.data(), std::min(sizeof field, name.size()));
    // Tank n's name lies (n - 1) records into the tank table, plus the name offset; tank 3, for
    // example, is two records in.
    WriteMemoryLocked(kPrinterTankTable + static_cast<uint32_t>(kPrinterTankRecordSize * (tank - 1) +
                                                                 kPrinterTankNameOffset),
                      field, sizeof field);
}

void CSimModule::SetTankFluid(int tank, const std::string& name) {
    std::lock_guard lk(bus_.Mutex());
    SetTankFluidLocked(tank, name);
}

void CSimModule::SetTankLevelsLocked(int tank, const PrinterTankLevels& levels) {
    RequirePrinter();
    if (tank < 1 || tank > kPrinterTanks) throw std::invalid_argument("tanks are numbered 1 to 8");
    const auto bytes = EncodePrinterTankLevels(levels);
    WriteMemoryLocked(
        kPrinterTankTable + static_cast<uint32_t>(kPrinterTankRecordSize * (tank - 1)),
        bytes.data(), bytes.size());
}

void CSimModule::SetTankLevels(int tank, const PrinterTankLevels& levels) {
    std::lock_guard lk(bus_.Mutex());
    SetTankLevelsLocked(tank, levels);
}

std::vector<PrinterReportRequest> CSimModule::Reports() const {
    std::lock_guard lk(bus_.Mutex());
    return reports_;
}

std::vector<uint8_t> CSimModule::FindRecordReply(uint32_t n) const {
    const StoredSpan span = PrinterStoredSpan(NextTransactionNumberLocked(), family_.store.capacity);
    // A number the ring no longer holds, or has not yet written, gets kPcAck instead of a record.
    if (!span.Holds(n)) return kPcAck;
    const uint32_t slot = (n - 1) % family_.store.capacity;
    const auto record = ReadMemoryLocked(
        kPrinterRing + static_cast<uint32_t>(kPrinterRecordSize) * slot, kFindReplyRecordBytes);
    // The frame is three zero bytes, the first kFindReplyRecordBytes bytes of the record, and a
    // trailing zero byte.
    std::vector<uint8_t> f{0, 0, 0};
    f.insert(f.end(), record.begin(), record.end());
    f.push_back(0);
    return Checksummed(std::move(f));
}

bool CSimModule::HandleFluidName(uint16_t selector) {
    // Fluid-name selectors are SELECTOR_RECORD_PIECE0 + 16 × tank for tanks 1 to 8, so tank 2 is
    // PIECE0 + 32. Any other selector returns false without a reply.
    if (selector < SELECTOR_RECORD_PIECE0 || (selector - SELECTOR_RECORD_PIECE0) % 16 != 0)
        return false;
    const int tank = (selector - SELECTOR_RECORD_PIECE0) / 16;
    if (tank < 1 || tank > kPrinterTanks) return false;
    SettingValue name;
    name.type = kSettingRaw;
    // All of raw is filled from the tank's name field and sent as a raw-typed value.
    const auto field = ReadMemoryLocked(kPrinterTankTable + static_cast<uint32_t>(
                                                                kPrinterTankRecordSize * (tank - 1) +
                                                                kPrinterTankNameOffset),
                                        name.raw.size());
    std::copy(field.begin(), field.end(), name.raw.begin());
    Reply(SettingReply(selector, &name));
    return true;
}

void CSimModule::RunPrinterCommandLocked(uint16_t code) {
    if (code == kPrinterDeleteTransactions) {
        uint8_t next[4];
        platform::WriteLe32(next, 1);  // "next number 1": nothing stored
        WriteMemoryLocked(kPrinterStoreHeader + 2, next, sizeof next);
    } else if (code == kPrinterDeleteUsers && family_.store.users > 0) {
        // Deleting users zeroes the whole user table; a family without user slots skips this.
        const std::vector<uint8_t> none(kPrinterUserSize * static_cast<size_t>(family_.store.users));
        WriteMemoryLocked(family_.store.userTable, none.data(), none.size());
    } else if (code == kPrinterDeleteJobs) {
        const std::vector<uint8_t> none(kPrinterJobListSize);
        WriteMemoryLocked(kPrinterJobList, none.data(), none.size());
    }
}

void CSimModule::SetClock(std::optional<uint32_t> moduleTime) {
    std::lock_guard lk(bus_.Mutex());
    // When clock_ is empty, ModuleTimeLocked uses the live local time.
    clock_ = moduleTime;
}

uint32_t CSimModule::ModuleTime() const {
    std::lock_guard lk(bus_.Mutex());
    return ModuleTimeLocked();
}

// Local wall-clock seconds since 1970, as the module's clock counts.
uint32_t CSimModule::ModuleTimeLocked() const {
    if (clock_) return *clock_;
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff adds the local offset, so at UTC+2, 10:00 UTC counts as the seconds of 12:00.
    return static_cast<uint32_t>(now + local.tm_gmtoff);
}

void CSimModule::SetPaper(PaperState state) {
    std::lock_guard lk(bus_.Mutex());
    paper_ = state;
}

std::vector<std::string> CSimModule::Receipts() const {
    std::lock_guard lk(bus_.Mutex());
    return receipts_;
}

std::string CSimModule::PendingReceipt() const {
    std::lock_guard lk(bus_.Mutex());
    return pendingReceipt_;
}

void CSimModule::HandlePrint(const uint8_t* piece) {
    uint8_t answer[16] = {};
    // Paper out or offline answers the status byte and drops the piece without adding it to the
    // receipt.
    if (paper_ == PaperState::PaperOut) {
        answer[0] = kPrinterPaperOut;
    } else if (paper_ == PaperState::Offline) {
        answer[0] = kPrinterOffline;
    } else {
        // Bytes are added to the pending receipt until a zero ends it. A receipt can span several
        // pieces, and bytes after the zero in the same piece are dropped.
        for (size_t i = 0; i < 16; ++i) {
            if (piece[i] == 0) {  // the receipt's terminating zero
                receipts_.push_back(std::move(pendingReceipt_));
                // A moved-from string has no guaranteed contents, so it is cleared before the next
                // receipt starts.
                pendingReceipt_.clear();
                break;
            }
            pendingReceipt_.push_back(static_cast<char>(piece[i]));
        }
    }
    // Every print request gets an answer, with first byte 0 when the piece was taken.
    Reply(Reply20(answer));
}

}  // namespace sim
