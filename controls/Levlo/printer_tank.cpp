/*
 * Reads and writes a tank's record in a printer module's tank table. ValuesOf decodes the record's
 * four levels from hundredths, together with its name. ReadPrinterTank reads the record over the
 * link it is given. WritePrinterTank opens its own engine link and holds the named module-memory
 * mutex while it rereads the record, applies the edit, encodes a full record from the result and
 * writes the record back whole. Only the edited fields' bytes are copied into that record before
 * it is written.
 */
#include "controls/Levlo/printer_tank.h"

#include <algorithm>

#include "controls/framework/control_ini.h"
#include "controls/framework/printer_tank_record.h"
#include "engineclient/bcd_volume.h"
#include "engineclient/module_requests.h"
#include "platform/sync/named_mutex.h"

namespace levlo {
namespace {

// Where each field lies in the record.
constexpr size_t kMaximumAt = 0;
// The four 4-byte levels lie at offsets 0, 4, 8 and 12, and the name starts at 16; CopyField
// copies exactly these ranges.
constexpr size_t kStockAt = 4;
constexpr size_t kReorderAt = 8;
constexpr size_t kStopAt = 12;
constexpr size_t kLevelSize = 4;
constexpr size_t kNameAt = 16;

TankValues ValuesOf(const controls::PrinterTankBytes& record) {
    const controls::TankLevels levels = controls::DecodeTankLevels(record);
    TankValues v;
    v.maximum = HundredthsToDouble(levels.maximum);
    v.stock = HundredthsToDouble(levels.stock);
    v.reorder = HundredthsToDouble(levels.reorder);
    v.stop = HundredthsToDouble(levels.stop);
    v.name = controls::DecodeTankName(record);
    return v;
}

void CopyField(const controls::PrinterTankBytes& from, controls::PrinterTankBytes& to, size_t at,
               size_t size) {
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), size,
                to.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::optional<TankValues> ReadPrinterTank(IEngineLink* engine, uint16_t address, int port) {
    controls::PrinterTankBytes record{};
    if (ReadModuleMemory(engine, address, controls::PrinterTankAddress(port), record.data(),
                         record.size()) != MODULE_OK)
        return std::nullopt;
    return ValuesOf(record);
}

std::optional<TankWritten> WritePrinterTank(const std::string& serverName, uint16_t address,
                                            int port, const TankEdit& edit) {
    // The write uses a link of its own to the named server, found through the system ini path,
    // rather than the poll thread's link.
    ComPtr<IEngineLink> engine = ConnectEngine(serverName.c_str(), controls::SystemIniPath());
    if (!engine) return std::nullopt;
    // Held from the read to the write: no other program's write of the
    // record (another PC's dialog through this engine excepted) lands between.
    platform::NamedMutex mutex(kModuleMemoryMutex);
    platform::NamedMutexLock lock(mutex);
    if (!lock) return std::nullopt;
    const uint32_t at = controls::PrinterTankAddress(port);
    controls::PrinterTankBytes record{};
    if (ReadModuleMemory(engine.Get(), address, at, record.data(), record.size()) != MODULE_OK)
        return std::nullopt;
    const TankValues before = ValuesOf(record);
    const TankValues after = ApplyTankEdit(before, edit);
    const controls::PrinterTankBytes encoded = controls::EncodePrinterTank(
        {after.maximum, after.stock, after.reorder, after.stop}, after.name);
    // Only edited fields are copied over the record as read, so every other byte keeps the
    // module's value. The stock is copied only when its change is non-zero.
    if (edit.maximum) CopyField(encoded, record, kMaximumAt, kLevelSize);
    if (edit.stockChange != 0) CopyField(encoded, record, kStockAt, kLevelSize);
    if (edit.reorder) CopyField(encoded, record, kReorderAt, kLevelSize);
    if (edit.stop) CopyField(encoded, record, kStopAt, kLevelSize);
    if (edit.name) CopyField(encoded, record, kNameAt, controls::kPrinterTankNameSize);
    if (WriteModuleMemory(engine.Get(), address, at, record.data(), record.size()) != MODULE_OK)
        return std::nullopt;
    TankWritten written;
    // The result is decoded from the bytes that were written, and the stock change compares them
    // with the reread record, for example 100.25 after and 120.50 before giving -20.25.
    written.values = ValuesOf(record);
    written.stockChange = written.values.stock - before.stock;
    return written;
}

}  // namespace levlo
