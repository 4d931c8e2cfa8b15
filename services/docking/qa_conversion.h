// A printer module's transaction turned into the formatter's values: the
// pieces the docking service and the download tool share, and the service's
// own conversion.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "services/docking/qa_module.h"
#include "services/docking/qa_record.h"
#include "support/ext_format.h"

namespace docking {

// 01 number, 03 employee, 05 reel, 06 tank, 07 work order and 17 line (the
// job text split at `splitChar`, or the whole text and "NA"), 99 a line
// feed, 08 requested and 09 dispensed volume, BR the product group.
void SetRecordValues(support::CExtFormat& fmt, const CQaRecord& record,
                     const std::string& splitChar);

// The date and time ("yymmdd", "hhmmss") a record is booked with.
struct CRecordDateTime {
    std::string date;
    std::string time;
    bool fromModule = false;  // false: the module's time was empty or invalid
};

// The module's time, read as UTC fields (it counts the module's local
// clock), when it is set and its year lies in 2000 to 2099 - the formatter
// reads "yy" as 20yy, so any other year would come out wrong. Otherwise the
// PC's local time at `now` when `pcTime`, else 2016-01-01 08:00:00.
CRecordDateTime RecordDateTime(uint32_t moduleTime, bool pcTime, time_t now);

// The service's conversion: the values above, 21 the module's fluid name, 10
// to 16 the date and time (logged), 04 the operator's name from the module's
// user list. [Service] SplitChar and PcTime are read from `iniPath` now.
// Throws support::MsgError with the formatter's text.
void ConvertQaTransaction(support::CExtFormat& fmt, const CQaModuleState& module,
                          const CQaRecord& record, const std::string& fluidName,
                          const std::string& iniPath, time_t now);

}  // namespace docking
