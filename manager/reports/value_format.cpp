/*
 * Turns one field's database text into what a text box shows, by the format's kind, leaving the
 * reading of numbers and yes values to FormatFixedDecimals and IsYes.
 */
#include "manager/reports/value_format.h"

#include "manager/shell/data/field_values.h"

namespace manager::reports {

std::string FormatFieldValue(const CValueFormat& format, const std::optional<std::string>& value,
                             const QLocale& locale) {
    switch (format.kind) {
        case CValueFormat::Kind::General:
            return value.value_or("");
        case CValueFormat::Kind::Fixed: {
            if (!value) return {};
            const QString separator = locale.decimalPoint();
            return FormatFixedDecimals(
                *value, format.decimals,
                separator.isEmpty() ? std::string(".") : separator.toStdString());
        }
        case CValueFormat::Kind::YesNo:
            // NULL and the empty text both show the format's empty text, so only a non-empty value
            // reaches IsYes.
            if (!value || value->empty()) return format.empty;
            return IsYes(value) ? format.yes : format.no;
    }
    return value.value_or("");
}

}  // namespace manager::reports
