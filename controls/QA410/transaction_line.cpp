/*
 * Turns one decoded transaction record into a fixed-width text line. The module time is first
 * adjusted by FromModuleTime for the moment `now`, then split into local date and time, and the
 * BCD volume becomes a double. The line is measured by one snprintf and written by a second, and
 * the result is converted from Windows-1252 to UTF-8.
 */
#include "controls/QA410/transaction_line.h"

#include <cstdio>
#include <vector>

#include "controls/framework/module_time.h"
#include "engineclient/bcd_volume.h"
#include "platform/archive/text_codec.h"

namespace qa {

std::string FormatTransactionLine(const TransactionRecord& record, std::time_t now) {
    std::time_t when = record.moduleTime;
    controls::FromModuleTime(when, now);
    // If localtime_r fails, both strings stay empty, and their columns hold only the width's
    // padding.
    char date[32] = "";
    char time[32] = "";
    std::tm local{};
    if (localtime_r(&when, &local)) {
        std::strftime(date, sizeof date, "%Y-%m-%d", &local);
        std::strftime(time, sizeof time, "%H:%M:%S", &local);
    }
    const char* format = " %.5d,%14s,%10s,%9d,%18s,%10d,%15.3f \r\n";
    const auto number = static_cast<int>(record.number);
    const double volume = BcdToDouble(record.volume);
    // A null buffer of size 0 makes snprintf return the length the line needs, without its NUL. A
    // negative result is clamped at 28, which leaves a one-byte buffer.
    const int size = std::snprintf(nullptr, 0, format, number, date, time, record.user,
                                   record.job.c_str(), record.tank, volume);
    std::vector<char> line(static_cast<size_t>(size > 0 ? size : 0) + 1);
    std::snprintf(line.data(), line.size(), format, number, date, time, record.user,
                  record.job.c_str(), record.tank, volume);
    // The length excludes the terminating NUL.
    return platform::detail::Cp1252ToUtf8(std::string_view(line.data(), line.size() - 1));
}

}  // namespace qa
