#pragma once
// The limit texts of the limit reports as numbers. The user types a limit in a text box;
// the report command converts it for its data command, and the frequency report's header
// prints it again from the typed text, so both read it the same way: by the locale's
// number rules, else by the C locale's (a point always works as the decimal separator),
// blanks around it ignored.

#include <QLocale>
#include <cstdint>
#include <string>

namespace manager::reports {

// The typed text as a number: CDataError 13 (type mismatch) when it is none.
double ReadLimitNumber(const std::string& text, const QLocale& locale);

// The volume limit as the commands bind it: narrowed to single precision (a limit of
// 12.3 is 12.3000002). CDataError 13, or 6 (overflow) beyond the single range.
float VolumeLimitValue(const std::string& text, const QLocale& locale);

// The frequency limit as the commands bind it: a 32-bit whole number, a fraction
// rounded half to even ("2,5" gives 2, "3,5" gives 4). CDataError 13, or 6 outside
// the 32-bit range.
int32_t FrequencyLimitValue(const std::string& text, const QLocale& locale);

// The frequency limit as the header prints it: rounded the same way to a 16-bit whole
// number. CDataError 13, or 6 outside -32768..32767.
int16_t FrequencyLimitHeaderValue(const std::string& text, const QLocale& locale);

}  // namespace manager::reports
