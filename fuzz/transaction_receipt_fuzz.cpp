// The transaction record a module sends, decoded into the ordinals every
// transaction template is formatted with, and the receipts printed from it:
// the built-in receipt, and a receipt template file of any content. Text
// ordinals formatted into SQL stay one literal that reads back as the value,
// and a volume the service stores stays a number.
//
// Input: the record (59 bytes, fewer for a short one), then the split text,
// the operator's number and name, the fluid name, a flags byte, the two
// printer control codes and the receipt template file.

#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engineclient/bcd_volume.h"
#include "fuzz/fuzz_support.h"
#include "platform/log/log_hook.h"
#include "services/database/receipts/receipt_builder.h"
#include "services/database/transaction/transaction_record.h"
#include "support/ext_format.h"
#include "support/msg_error.h"

namespace {

// The text between the quotes of one SQL literal, quotes undoubled; false when
// the text is not exactly one literal.
bool ReadSqlLiteral(const std::string& sql, std::string& value) {
    if (sql.size() < 2 || sql.front() != '\'' || sql.back() != '\'') return false;
    value.clear();
    for (size_t i = 1; i + 1 < sql.size(); ++i) {
        if (sql[i] == '\'') {
            if (i + 2 >= sql.size() || sql[i + 1] != '\'') return false;
            ++i;
        }
        value += sql[i];
    }
    return true;
}

// A number as a SQL statement reads it: digits, one point, a sign (negative
// numbers in parentheses).
bool IsSqlNumber(const std::string& sql) {
    std::string s = sql;
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
    if (!s.empty() && s.front() == '-') s.erase(0, 1);
    if (s.empty()) return false;
    bool point = false;
    for (char c : s) {
        if (c == '.' && !point) {
            point = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

void CheckSql(support::CExtFormat& fmt, const hubro::CTransactionRecord& record) {
    fmt.SetSqlMode(true);
    for (const char* ordinal : {"03", "04", "07", "17", "21", "27", "BR"}) {
        const std::string templ = std::string("'%@") + ordinal + "'";
        const std::string sql = fmt.Format(templ);
        fmt.SetSqlMode(false);
        const std::string plain = fmt.Format(std::string("%@") + ordinal);
        fmt.SetSqlMode(true);
        std::string value;
        FUZZ_CHECK(ReadSqlLiteral(sql, value) && value == plain,
                   std::string("ordinal ") + ordinal + " leaves its SQL literal: " + sql);
    }
    for (const char* ordinal : {"02", "05", "06", "0E", "08"})
        FUZZ_CHECK(IsSqlNumber(fmt.Format(std::string("%@") + ordinal)),
                   std::string("ordinal ") + ordinal);
    // A volume the service stores goes into SQL as a number; any other is kept aside
    // before a statement is made.
    if (record.DispensedVolumeStorable()) {
        const double volume = record.DispensedVolume();
        FUZZ_CHECK(std::isfinite(volume) && volume >= 0 && volume <= 1000000.0,
                   "a storable volume out of range");
        FUZZ_CHECK(IsSqlNumber(fmt.Format("%.2@09")),
                   "a storable volume is no SQL number: " + fmt.Format("%.2@09"));
    }
    FUZZ_CHECK(!record.DispensedVolumeAsReceived().empty(), "the volume as received is empty");
    fmt.SetSqlMode(false);
}

void CheckRecord(const hubro::CTransactionRecord& record, const std::vector<uint8_t>& bytes) {
    FUZZ_CHECK(record.jobText.size() <= 16 && record.jobText.find('\0') == std::string::npos,
               "job text");
    FUZZ_CHECK(record.RequestedVolume() >= 0 && record.RequestedVolume() <= 1666666.66,
               "requested volume");
    if (record.volumeFormat != 1)
        FUZZ_CHECK(record.DispensedVolume() == BcdToDouble(record.dispensedBcd),
                   "dispensed BCD volume");
    FUZZ_CHECK(record.stopCode == bytes[0x36] && record.reelNo == bytes[0x2C], "fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::SetLogHook(nullptr);
    fuzz::Input in(data, size);
    const std::vector<uint8_t> bytes = in.Take(hubro::kTransactionRecordSize);
    hubro::CTransactionRecord record;
    try {
        record = hubro::DecodeTransactionRecord(bytes);
    } catch (const support::MsgError&) {
        FUZZ_CHECK(bytes.size() < hubro::kTransactionRecordSize, "a whole record was refused");
        return 0;
    }
    CheckRecord(record, bytes);

    hubro::COperator op;
    const std::string split = in.Text(4);
    op.employeNumberUlx = in.Text(16);
    op.name = in.Text(32);
    const std::string fluid = in.Text(32);
    const uint8_t flags = in.U8();
    receipts::ReceiptSettings settings;
    settings.printCsScNotZero = (flags & 1) ? "NOPRINT" : in.Text(8);
    settings.printCsCancel = in.Text(8);
    settings.receiptFolder = fuzz::ScratchFolder() + "/Reciept/PC/";
    const std::vector<uint8_t> templ = in.Rest();

    support::CExtFormat fmt;
    fmt.SetLong("01", 4711);
    hubro::SetRecordOrdinals(fmt, record, op, split, static_cast<time_t>(1700000000), "Vantor");
    fmt.SetString("21", fluid);
    fmt.SetDouble("22", 1234.5);
    fmt.SetString("23", "PN-1");
    fmt.SetDouble("31", record.DispensedVolume());
    CheckSql(fmt, record);

    receipts::PrintList list;
    const bool suppressed = record.stopCode != 0 && settings.printCsScNotZero == "NOPRINT";
    receipts::AddReceiptToPrintQueue(fmt, list, "", "2001", "0", settings);
    FUZZ_CHECK(list.size() == (suppressed ? 0u : 1u), "the built-in receipt");
    if (!suppressed) FUZZ_CHECK(list.back().transNo == "4711", "the receipt's transaction number");

    // A receipt template file of any content: formatted, or refused with the formatter's text.
    std::error_code ec;
    std::filesystem::create_directories(settings.receiptFolder, ec);
    const std::string file = settings.receiptFolder + "receipt.txt";
    fuzz::WriteFile(file, std::string(templ.begin(), templ.end()));
    const size_t before = list.size();
    try {
        // Named as ReceiptTable names it: relative to the receipt folder, or absolute.
        receipts::AddReceiptToPrintQueue(fmt, list, (flags & 2) ? "receipt.txt" : file,
                                         "COM1:", "0", settings);
        FUZZ_CHECK(list.size() == before + (suppressed ? 0 : 1), "a template receipt");
    } catch (const support::MsgError&) {
        FUZZ_CHECK(list.size() == before, "a refused template added a receipt");
    }
    return 0;
}
