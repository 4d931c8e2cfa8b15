/*
 * Turns one decoded module record into the formatter's numbered values and picks the date and time
 * it is booked with. ConvertQaTransaction reads the settings, passes the split character to
 * SetRecordValues, gets the date from RecordDateTime, logs which source was used, then sets the
 * date text and the operator name. The name comes from module.userList, so the user table must
 * already be loaded; with userCount still 0 the name is "User not found".
 */
#include "services/docking/qa_conversion.h"

#include "brand/brand.h"
#include "services/docking/docking_settings.h"
#include "support/log_writer.h"

namespace docking {

namespace {

constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2099;

std::string FormatTm(const struct tm& tm, const char* format) {
    // Both formats used here give six characters, well within the buffer.
    char text[16] = "";
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

}  // namespace

void SetRecordValues(support::CExtFormat& fmt, const CQaRecord& record,
                     const std::string& splitChar) {
    // The number is narrowed to int32_t because SetLong takes a signed value.
    fmt.SetLong("01", static_cast<int32_t>(record.number));
    fmt.SetLong("03", record.employee);
    fmt.SetLong("05", record.reel);
    fmt.SetLong("06", record.tank);
    // With splitChar "/" and job "A12/3", field 07 gets "A12" and field 17 gets "3".
    if (splitChar.empty()) {
        fmt.SetString("07", record.job);
        fmt.SetString("17", "NA");
    } else if (const size_t at = record.job.find(splitChar); at != std::string::npos) {
        fmt.SetString("07", record.job.substr(0, at));
        fmt.SetString("17", record.job.substr(at + 1));
    } else {
        // No separator in the job text: the whole text goes to 17 and 07 is left empty.
        fmt.SetString("07", "");
        fmt.SetString("17", record.job);
    }
    fmt.SetString("99", "\n");
    fmt.SetDouble("08", record.Requested());
    fmt.SetDouble("09", record.Dispensed());
    const char* group = BrandGetProductGroupName();
    fmt.SetString("BR", group ? group : "");
}

CRecordDateTime RecordDateTime(uint32_t moduleTime, bool pcTime, time_t now) {
    struct tm tm {};
    if (moduleTime != 0) {
        const time_t t = moduleTime;
        // For example, moduleTime 946684800 gives "000101" and "000000", marked as coming from the
        // module. A small value such as 1 falls in 1970, which is out of range, so the PC time or
        // the fixed default is used instead.
        if (::gmtime_r(&t, &tm) && tm.tm_year + 1900 >= kFirstYear &&
            tm.tm_year + 1900 <= kLastYear)
            return {FormatTm(tm, "%y%m%d"), FormatTm(tm, "%H%M%S"), true};
    }
    // If localtime_r fails, the fixed default below is used, just as when pcTime is off.
    if (pcTime && ::localtime_r(&now, &tm))
        return {FormatTm(tm, "%y%m%d"), FormatTm(tm, "%H%M%S"), false};
    return {"160101", "080000", false};
}

void ConvertQaTransaction(support::CExtFormat& fmt, const CQaModuleState& module,
                          const CQaRecord& record, const std::string& fluidName,
                          const std::string& iniPath, time_t now) {
    // The ini file is read again for every record, so a change to SplitChar or PcTime takes effect
    // from the next record.
    const CDockingSettings settings = ReadDockingSettings(iniPath);
    const unsigned address = module.address;
    const int number = static_cast<int>(record.number);
    SetRecordValues(fmt, record, settings.splitChar);
    fmt.SetString("21", fluidName);
    const CRecordDateTime when = RecordDateTime(record.moduleTime, settings.pcTime, now);
    // A module time is logged under kind 't'. A fallback gets two lines under kind '.', one saying
    // why and one giving the value used.
    if (when.fromModule) {
        support::LogPrintf('t', "%4.4X:   -> TransNo[%d] Date[%s] Time[%s]", address, number,
                           when.date.c_str(), when.time.c_str());
    } else {
        support::LogPrintf('.', "%4.4X: %s   -> TransNo[%d] DateTime is empty or invalid.", address,
                           module.typeName.c_str(), number);
        support::LogPrintf('.', "%4.4X: %s   -> TransNo[%d] DateTime is set to Date[%s] Time[%s].",
                           address, module.typeName.c_str(), number, when.date.c_str(),
                           when.time.c_str());
    }
    fmt.SetDateTimeText(when.date, when.time);
    fmt.SetString("04", UserNameFromList(module, record.employee));
}

}  // namespace docking
