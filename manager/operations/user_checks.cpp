/*
 * Checks a typed employee number and a PIN in a fixed order and returns the first warning that
 * holds, with its colour, or an empty warning.
 */
#include "manager/operations/user_checks.h"

#include "manager/shell/translate_form.h"

namespace manager {

CUserWarning EmployeeNumberWarning(const QString& text) {
    // The number at the start: what the service reads, leniently.
    const long long number = LeadingNumber(text.toStdString());
    // The range test comes first, so "123456" warns as above 65535 and not as more than 5 digits.
    if (number > 65535) return {"User ID warning, above 65535", kWarningRed};
    if (text.size() > 5) return {"User ID warning, more than 5 digits", kWarningRed};
    if (text.startsWith('0')) return {"User ID warning, has leading zeros", kWarningRed};
    if (!text.isEmpty() && !(text.back() >= '0' && text.back() <= '9'))
        return {"User ID warning, contains letters", kWarningRed};
    // Any text whose leading number is not above 0 falls through to the "is empty" warning.
    if (number > 0) return {};
    return {"User ID warning, is empty", kWarningRed};
}

CUserWarning PinWarning(const QString& text) {
    if (text.isEmpty()) return {"User PIN cannot be empty", kWarningRed};
    if (text.size() > 4) return {"User PIN warning, more than 4 characters", kWarningMagenta};
    if (text.startsWith('-')) return {"User PIN warning, can not be negative", kWarningMagenta};
    return {};
}

}  // namespace manager
