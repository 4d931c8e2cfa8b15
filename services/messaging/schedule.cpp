/*
 * Parses a TimeSchedule text into up to four optional fields, filled from the left, and leaves the
 * rest empty. From which fields are present and what F1 holds, KindOfSchedule names the kind of
 * schedule, and IsDue tests a local time against the fields that kind needs.
 */
#include "services/messaging/schedule.h"

#include <cstdint>

namespace notifex {

ScheduleFields ParseSchedule(const std::string& text) {
    ScheduleFields fields;
    size_t field = 0;
    size_t pos = 0;
    while (pos < text.size() && field < fields.size()) {
        const size_t end = text.find_first_of("% :", pos);
        const std::string piece = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // Consecutive separators give empty pieces, which take no field, so "1%%2" yields 1 and 2.
        if (piece.empty()) continue;
        int value = 0;
        for (size_t i = 0; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
            // Digits stop at the first non-digit, and a piece with no leading digit still takes a
            // field, with the value 0.
            value = (value * 10 + (piece[i] - '0')) & 0xFFFF;  // only the low byte stays
        }
        // "300" keeps its low byte and becomes 44. "200" becomes -56 as a signed byte, so it can
        // never equal an hour or a day.
        fields[field++] = static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
    }
    return fields;
}

ScheduleKind KindOfSchedule(const ScheduleFields& f) {
    if (!f[0]) return ScheduleKind::None;
    if (*f[0] == 24) return ScheduleKind::Hourly;
    if (*f[0] == 77) return ScheduleKind::Weekly;
    if (*f[0] == 0) {
        if (!f[1]) return ScheduleKind::None;
        return *f[1] == 0 ? ScheduleKind::Daily : ScheduleKind::Monthly;
    }
    return ScheduleKind::Yearly;
}

bool IsDue(const ScheduleFields& f, const std::tm& t) {
    // An empty field never matches, which is why a kind that lacks a field it needs is never due.
    auto is = [](const std::optional<int>& field, int value) { return field && *field == value; };
    switch (KindOfSchedule(f)) {
        case ScheduleKind::Yearly:
            return is(f[0], t.tm_mon + 1) && is(f[1], t.tm_mday) && is(f[2], t.tm_hour) && is(f[3], t.tm_min);
        case ScheduleKind::Monthly:
            return is(f[1], t.tm_mday) && is(f[2], t.tm_hour) && is(f[3], t.tm_min);
        case ScheduleKind::Weekly:
            // tm_wday counts Sunday as 0, so a weekly F2 of 1 means Sunday.
            return is(f[1], t.tm_wday + 1) && is(f[2], t.tm_hour) && is(f[3], t.tm_min);
        case ScheduleKind::Daily:
            return is(f[2], t.tm_hour) && is(f[3], t.tm_min);
        // Hourly and None are never due here.
        default:
            return false;
    }
}

}  // namespace notifex
