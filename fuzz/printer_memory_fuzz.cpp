// A printer module's memory on any bytes, as the printer-module control reads
// it: a transaction record of the ring and the line the transactions dialog
// makes of it, and a tank record of the tank table as the warning map and the
// tank control read it (levels and fluid name).
//
// Input: 64 bytes of a transaction record, 32 of a tank record, 4 of the
// module-time moment (missing bytes are 0).

#include <algorithm>
#include <array>
#include <string>

#include "controls/QA410/printer_memory.h"
#include "controls/QA410/transaction_line.h"
#include "controls/framework/printer_tank_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/archive/text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::array<uint8_t, qa::kTransactionRecordSize> record{};
    const auto recordBytes = in.Take(record.size());
    std::copy(recordBytes.begin(), recordBytes.end(), record.begin());
    controls::PrinterTankBytes tank{};
    const auto tankBytes = in.Take(tank.size());
    std::copy(tankBytes.begin(), tankBytes.end(), tank.begin());
    const std::time_t now = in.U32();

    const qa::TransactionRecord t = qa::DecodeTransactionRecord(record);
    FUZZ_CHECK(t.job.size() <= record.size() - 19, "a job text past the record");
    FUZZ_CHECK(t.job.find('\0') == std::string::npos, "a job text past its NUL");
    const std::string line = qa::FormatTransactionLine(t, now);
    FUZZ_CHECK(line.size() >= 3 && line.compare(line.size() - 3, 3, " \r\n") == 0,
               "a line without its end");
    FUZZ_CHECK(platform::detail::IsValidUtf8(line), "a line that is no UTF-8");
    const controls::TankLevels levels = controls::DecodeTankLevels(tank);
    // Eight nibbles of at most 15 each, as the modules' own arithmetic counts them.
    for (uint32_t count : {levels.maximum, levels.stock, levels.reorder, levels.stop})
        FUZZ_CHECK(count <= 15u * 11111111u, "a BCD count past eight nibbles");
    const std::string name = controls::DecodeTankName(tank);
    FUZZ_CHECK(platform::detail::IsValidUtf8(name), "a fluid name that is no UTF-8");
    FUZZ_CHECK(name.find('\0') == std::string::npos, "a fluid name past its NUL");
    // Written back, the name keeps its 16 bytes and the levels their counts.
    const controls::PrinterTankBytes again = controls::EncodePrinterTank(
        {levels.maximum / 100.0, levels.stock / 100.0, levels.reorder / 100.0, levels.stop / 100.0},
        name);
    FUZZ_CHECK(controls::DecodeTankName(again) == name, "a fluid name changed by a write");
    return 0;
}
