#pragma once
// The warnings of the users form on an employee number and a PIN while they are typed.
// The database service sends the employee number to the modules in 16 bits and the
// script sets decide how long a PIN may be; the warnings never stop a value from being
// stored.

#include <QColor>
#include <QString>
#include <string>

namespace manager {

struct CUserWarning {
    std::string text;  // empty: no warning
    QColor colour;     // red or magenta; invalid without a warning
    bool Warns() const { return !text.empty(); }
};

inline const QColor kWarningRed{255, 0, 0};
inline const QColor kWarningMagenta{255, 0, 255};

// The first test that holds gives the warning: above 65535, more than 5 characters, a
// leading "0", a last character that is no digit, and no number above 0 at its start.
CUserWarning EmployeeNumberWarning(const QString& text);
// Empty (red), more than 4 characters, a leading "-" (magenta).
CUserWarning PinWarning(const QString& text);

}  // namespace manager
