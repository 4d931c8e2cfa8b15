// One line of the transactions dialog's list, from a transaction record of the
// module: number, local date and time, user id, job number, tank and volume.
#pragma once

#include <ctime>
#include <string>

#include "controls/QA410/printer_memory.h"

namespace qa {

// " %.5d,%14s,%10s,%9d,%18s,%10d,%15.3f \r\n" with the record's module time
// shown as the PC's local date ("%Y-%m-%d") and time ("%H:%M:%S"), converted at
// the moment `now`. The job text is the module's (Windows-1252); the line
// comes back in UTF-8.
std::string FormatTransactionLine(const TransactionRecord& record, std::time_t now);

}  // namespace qa
