#pragma once
// What one run of a report is given: the values bound to its command's parameters, in
// the command's order, and the texts its header prints (the period and the limit as the
// user gave them).

#include <QDate>
#include <QLocale>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/odbc/param.h"

namespace manager::reports {

struct CReportCommand;

// A text (text and timestamp parameters), a decimal or a 32-bit integer.
using CParameterValue = std::variant<std::string, double, int32_t>;

struct CRunParameters {
    std::vector<CParameterValue> values;
    std::string startText;  // the period's start as printed
    std::string endText;    // the period's end as printed
    std::string limitText;  // the volume or frequency limit as typed
};

// A period of whole days as the commands bind it and as the report header prints it.
struct CPeriod {
    std::string startValue;  // "YYYY-MM-DD 00:00:00"
    std::string endValue;    // "YYYY-MM-DD 23:59:59": the end day is included
    std::string startText;   // the start date in the user's short date form
    std::string endText;     // the end date and 23:59:59 in the user's date and time form
};

CPeriod MakePeriod(const QDate& start, const QDate& end, const QLocale& locale = QLocale::system());

// The run's values checked against the command's parameters and ready to bind: a wrong
// count, a value of the wrong kind, a text longer than its parameter's Size (in
// characters) or a timestamp not written 'YYYY-MM-DD HH:MM:SS' raise CDataError naming
// the parameter. Nothing is ever cut or converted behind the caller's back.
platform::odbc::Params BindRunValues(const CReportCommand& command,
                                     const std::vector<CParameterValue>& values);

}  // namespace manager::reports
