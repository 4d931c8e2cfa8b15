/*
 * Helpers that the validation checks share: rendering a bound statement for the log, parsing a
 * volume text, logging a DbError, and opening a per-check connection whose failure is logged and
 * answered with nothing instead of thrown.
 */
#include "services/database/validation/validation_sql.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "engineclient/bcd_volume.h"
#include "services/database/request_clock.h"
#include "support/log_writer.h"

namespace hubro {

namespace {

// Example: the text O'Brien shows as 'O''Brien', and a double shows the way FormatVolume writes
// it.
std::string ShowValue(const platform::odbc::Param& p) {
    using Kind = platform::odbc::Param::Kind;
    switch (p.GetKind()) {
        case Kind::Null:
            return "NULL";
        case Kind::Integer:
            return std::to_string(p.Integer());
        case Kind::Double:
            return FormatVolume(p.Double());
        case Kind::Text:
            break;
    }
    std::string out = "'";
    for (char c : p.Text()) {
        out += c;
        if (c == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

}  // namespace

std::string RenderStatement(std::string_view sql, const platform::odbc::Params& shown) {
    std::string out;
    out.reserve(sql.size() + 32);
    size_t next = 0;
    for (char c : sql) {
        // Extra markers stay as '?' and extra values are dropped, so a count mismatch still yields
        // a log line.
        if (c == '?' && next < shown.size()) {
            out += ShowValue(shown[next++]);
        } else {
            out += c;
        }
    }
    return out;
}

void LogStatement(const char* prefix, std::string_view sql, const platform::odbc::Params& shown) {
    // Checked first, so the statement is rendered only when 's' lines are written.
    if (!support::IsLogFlagEnabled('s')) return;
    support::LogPrintfAsync('s', "%s%s", prefix, RenderStatement(sql, shown).c_str());
}

std::optional<double> BoundVolume(std::string_view text) {
    double value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // The fixed format accepts no exponent and no leading '+' or blank. For "1e3", parsing stops
    // after "1", end differs from last, and the text is refused. Empty text fails with an error
    // code.
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    // Through the "%.2f" text and back: exactly the number that text names.
    const std::string shown = FormatVolume(value);
    double rounded = 0;
    // The result is not checked, since the text comes from FormatVolume of a finite value.
    // Example: "12.5" becomes "12.50" and parses back as 12.5.
    std::from_chars(shown.data(), shown.data() + shown.size(), rounded, std::chars_format::fixed);
    return rounded;
}

unsigned long TextToUnsigned(const std::string& text, int base) {
    return std::strtoul(text.c_str(), nullptr, base);
}

void LogDbError(const char* prefix, const platform::odbc::DbError& error) {
    support::LogPrintfAsync('*', "%s -> e[CDBException] c[%d] t[%s]", prefix, error.ReturnCode(),
                            error.Text().c_str());
}

std::optional<platform::odbc::Connection> ConnectForCheck(
    const std::string& connectionText, const char* failurePrefix,
    std::optional<platform::odbc::DbError>* failure) {
    try {
        // Opened with RequestConnectOptions, so the open is bounded by the request's clock.
        return platform::odbc::Connection(connectionText, RequestConnectOptions());
    } catch (const platform::odbc::DbError& e) {
        LogDbError(failurePrefix, e);
        // The DbError is copied out for callers that report it further.
        if (failure) *failure = e;
    }
    return std::nullopt;
}

}  // namespace hubro
