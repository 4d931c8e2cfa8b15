#pragma once
// How a text box shows its field: as delivered, as a number with fixed decimals after
// the user's decimal separator (no grouping), or as one of three yes/no texts.

#include <QLocale>
#include <optional>
#include <string>

#include "manager/reports/report_layout.h"

namespace manager::reports {

// `value` is the field as the database gave it (nothing for NULL). Numbers are read in
// the C locale; a text that is no number shows as it is; NULL shows empty.
std::string FormatFieldValue(const CValueFormat& format, const std::optional<std::string>& value,
                             const QLocale& locale);

}  // namespace manager::reports
