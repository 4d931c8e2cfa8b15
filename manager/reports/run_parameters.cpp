/*
 * Turns a report run's inputs into what its command binds and what its header prints. MakePeriod
 * writes a whole-day period twice: as the timestamp texts the commands take, and as texts in the
 * user's locale. BindRunValues pairs the n-th value with the n-th parameter and checks each one
 * before adding it to the ODBC parameter list. Every rejection throws CDataError through Fail with
 * a message naming the parameter and the command. The "missing" number is used for too few values,
 * and the "value" number for every other case.
 */
#include "manager/reports/run_parameters.h"

#include <QDateTime>
#include <QString>
#include <cmath>

#include "manager/reports/report_command.h"
#include "manager/shell/data/data_error.h"

namespace manager::reports {
namespace {

// The numbers the system's data access gives a parameter that is missing and a value
// that does not fit its parameter.
constexpr long kErrParameterMissing = -2147217904;
constexpr long kErrParameterValue = -2147217913;

// Marked [[noreturn]] so each check in BindRunValues can go on to dereference the value it just
// tested, since control never falls through a failed check.
[[noreturn]] void Fail(long number, const std::string& text) {
    throw CDataError({number, kErrorSource, text});
}

// Names the kind a value holds for a mismatch message. A text is quoted whole, so "abc" gives "the
// text 'abc'" and 42 gives "an integer".
std::string Describe(const CParameterValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return "the text '" + *text + "'";
    if (std::holds_alternative<double>(value)) return "a decimal";
    return "an integer";
}

// The exact length of 19 rules out unpadded forms such as single-digit hours before parsing. The
// parse then rejects parts out of range, such as month 13 or minute 60.
bool IsTimestamp(const std::string& text) {
    if (text.size() != 19) return false;
    const QDateTime parsed =
        QDateTime::fromString(QString::fromStdString(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return parsed.isValid();
}

// The user's short time form with the seconds, which short forms leave out: the end of
// a period prints the last second it includes.
QString TimeFormatWithSeconds(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (format.contains(QLatin1Char('s'))) return format;
    // Puts the seconds right after "mm", so "h:mm AP" becomes "h:mm:ss AP". A format with no "mm"
    // at all gets ":ss" at its end.
    const qsizetype minutes = format.indexOf(QLatin1String("mm"));
    if (minutes < 0) return format + QStringLiteral(":ss");
    // The character before "mm" is reused as the separator, with ':' when the format starts with
    // the minutes.
    const QChar separator = minutes > 0 ? format[minutes - 1] : QLatin1Char(':');
    format.insert(minutes + 2, QString(separator) + QStringLiteral("ss"));
    return format;
}

}  // namespace

CPeriod MakePeriod(const QDate& start, const QDate& end, const QLocale& locale) {
    CPeriod period;
    // The start is bound at midnight and the end at 23:59:59, so a period whose start and end are
    // the same day still covers all of that day.
    period.startValue = start.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + " 00:00:00";
    period.endValue = end.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + " 23:59:59";
    period.startText = locale.toString(start, QLocale::ShortFormat).toStdString();
    period.endText = (locale.toString(end, QLocale::ShortFormat) + QLatin1Char(' ') +
                      locale.toString(QTime(23, 59, 59), TimeFormatWithSeconds(locale)))
                         .toStdString();
    return period;
}

platform::odbc::Params BindRunValues(const CReportCommand& command,
                                     const std::vector<CParameterValue>& values) {
    const auto& parameters = command.parameters;
    // With too few values, the message names the first parameter left without one,
    // parameters[values.size()]. That index exists because values.size() is below
    // parameters.size() here.
    if (values.size() < parameters.size()) {
        Fail(kErrParameterMissing, "No value given for parameter '" +
                                       parameters[values.size()].name + "' of command '" +
                                       command.name + "'");
    }
    if (values.size() > parameters.size()) {
        Fail(kErrParameterValue, "Command '" + command.name + "' takes " +
                                     std::to_string(parameters.size()) + " parameters; " +
                                     std::to_string(values.size()) + " values were given");
    }
    platform::odbc::Params params;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const CCommandParameter& parameter = parameters[i];
        const CParameterValue& value = values[i];
        const std::string prefix =
            "Parameter '" + parameter.name + "' of command '" + command.name + "': ";
        switch (parameter.type) {
            case CParameterType::Text:
            case CParameterType::Timestamp: {
                const auto* text = std::get_if<std::string>(&value);
                if (!text)
                    Fail(kErrParameterValue, prefix + "a text is expected, not " + Describe(value));
                // Counts code points rather than UTF-8 bytes, so "é" counts as one character
                // although it takes two bytes.
                const auto length = QString::fromStdString(*text).toUcs4().size();
                if (length > parameter.size) {
                    Fail(kErrParameterValue, prefix + "the text is " + std::to_string(length) +
                                                 " characters long, at most " +
                                                 std::to_string(parameter.size) + " are allowed");
                }
                // A timestamp passes the same length check as any text first, and only then is
                // checked for its form.
                if (parameter.type == CParameterType::Timestamp && !IsTimestamp(*text)) {
                    Fail(kErrParameterValue,
                         prefix + "'" + *text + "' is no timestamp 'YYYY-MM-DD HH:MM:SS'");
                }
                params.emplace_back(*text);
                break;
            }
            case CParameterType::Decimal: {
                // An int32 value is widened to a decimal here, but a double is never accepted for
                // an Int32 parameter.
                double number = 0;
                if (const auto* d = std::get_if<double>(&value)) {
                    number = *d;
                } else if (const auto* n = std::get_if<int32_t>(&value)) {
                    number = *n;
                } else {
                    Fail(kErrParameterValue,
                         prefix + "a number is expected, not " + Describe(value));
                }
                // NaN and the infinities are refused even when the caller passes them directly.
                if (!std::isfinite(number))
                    Fail(kErrParameterValue, prefix + "the number is not finite");
                params.emplace_back(number);
                break;
            }
            case CParameterType::Int32: {
                const auto* n = std::get_if<int32_t>(&value);
                if (!n)
                    Fail(kErrParameterValue,
                         prefix + "an integer is expected, not " + Describe(value));
                params.emplace_back(*n);
                break;
            }
        }
    }
    return params;
}

}  // namespace manager::reports
