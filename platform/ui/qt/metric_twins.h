// Faces the system's layouts name and the freely installable faces drawn to
// the same character widths (Debian's fonts-liberation), so that a text
// measured for the design face fits where it was placed. One table for every
// program that draws such layouts (the module controls, the reports).
#pragma once

#include <QString>

namespace platform {

struct MetricTwin {
    const char* face;
    const char* twin;
};

inline constexpr MetricTwin kMetricTwins[] = {
    {"Arial", "Liberation Sans"},
};

// The twin of a design face (names compared without regard to case), or an
// empty text when the table has none.
inline QString MetricTwinOf(const QString& face) {
    for (const MetricTwin& row : kMetricTwins)
        if (face.compare(QLatin1String(row.face), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(row.twin);
    return {};
}

}  // namespace platform
