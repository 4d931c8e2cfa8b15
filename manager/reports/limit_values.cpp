/*
 * Turns a typed limit text into the number a limit command binds. ReadLimitNumber parses it, and
 * each typed variant narrows the result, raising CDataError 6 when it leaves that type's range.
 */
#include "manager/reports/limit_values.h"

#include <QString>
#include <cmath>
#include <limits>

#include "manager/shell/data/data_error.h"

namespace manager::reports {
namespace {

constexpr long kErrOverflow = 6;

[[noreturn]] void Overflow() {
    throw CDataError({kErrOverflow, kErrorSource, "Overflow"});
}

template <class T>
T WholeLimit(const std::string& text, const QLocale& locale) {
    // Rounded half to even, as the system's conversion to a whole number does.
    const double rounded = std::nearbyint(ReadLimitNumber(text, locale));
    // The check runs on the rounded value: for int16_t, "32767.4" gives 32767, but "32767.6" gives
    // 32768 and overflows.
    if (rounded < std::numeric_limits<T>::min() || rounded > std::numeric_limits<T>::max())
        Overflow();
    return static_cast<T>(rounded);
}

}  // namespace

double ReadLimitNumber(const std::string& text, const QLocale& locale) {
    const QString typed = QString::fromStdString(text).trimmed();
    bool ok = false;
    double value = locale.toDouble(typed, &ok);
    // The locale is tried first, so a text both can read takes the locale's meaning.
    if (!ok) value = QLocale::c().toDouble(typed, &ok);
    // Infinities are refused here, so the range checks of the callers only ever compare finite
    // values.
    if (!ok || !std::isfinite(value)) throw CDataError::TypeMismatch();
    return value;
}

float VolumeLimitValue(const std::string& text, const QLocale& locale) {
    const double value = ReadLimitNumber(text, locale);
    // Within the float range the cast only rounds, as 12.3 becoming 12.3000002.
    if (std::fabs(value) > std::numeric_limits<float>::max()) Overflow();
    return static_cast<float>(value);
}

int32_t FrequencyLimitValue(const std::string& text, const QLocale& locale) {
    return WholeLimit<int32_t>(text, locale);
}

int16_t FrequencyLimitHeaderValue(const std::string& text, const QLocale& locale) {
    return WholeLimit<int16_t>(text, locale);
}

}  // namespace manager::reports
