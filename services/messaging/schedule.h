// The TimeSchedule of a scheduled-message recipient: up to four numbers
// (separated by '%', blanks or ':'), each the leading digits of its piece
// held as a signed 8-bit value, and when a schedule of the first four kinds
// is due. A schedule without a field its kind needs is never due; numbers
// after the fourth are ignored.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>

namespace notifex {

using ScheduleFields = std::array<std::optional<int>, 4>;

ScheduleFields ParseSchedule(const std::string& text);

enum class ScheduleKind { Yearly, Monthly, Weekly, Daily, Hourly, None };

// By F1: 24 every N hours, 77 weekly, 0 with F2 0 daily, 0 monthly, any other
// value yearly; None without an F1 (or a monthly or daily without F2).
ScheduleKind KindOfSchedule(const ScheduleFields& fields);

// The fields each kind tests, in order; each compared with the time.
bool IsDue(const ScheduleFields& fields, const std::tm& time);

}  // namespace notifex
