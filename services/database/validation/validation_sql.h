// What the validations share: the statement text that the log shows for a
// statement with bound values, the volume a request's text stands for, and
// the database failure line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"
#include "platform/odbc/param.h"

namespace hubro {

// The statement as it would read with its values written in: each '?' marker
// replaced by the next shown value (texts in quotes with quotes doubled,
// doubles with two decimals, integers in decimal). Only for the log; the
// statement itself always runs with bound values.
std::string RenderStatement(std::string_view sql, const platform::odbc::Params& shown);

// Logs the statement with category 's' behind `prefix`.
void LogStatement(const char* prefix, std::string_view sql, const platform::odbc::Params& shown);

// The number a volume text stands for, rounded to two decimals as "%.2f"
// writes it ("12.30" and "12.3" both give 12.3). Nothing when the text is not
// a whole decimal number or the value is NaN or infinite: no comparison with
// such a volume may ever accept.
std::optional<double> BoundVolume(std::string_view text);

// A number in a text column read as the C library's strtoul does in the given
// base: leading blanks, sign and (base 16) "0x" allowed, trailing text
// ignored, no digits give 0.
unsigned long TextToUnsigned(const std::string& text, int base);

// "<prefix> -> e[CDBException] c[%d] t[%s]" with category '*'.
void LogDbError(const char* prefix, const platform::odbc::DbError& error);

// The connection of one check, bounded by the request's clock. Nothing when it cannot be opened: logged as
// "<failurePrefix> -> e[CDBException] c[%d] t[%s]" with category '*', and the failure kept in
// `failure` when one is given.
std::optional<platform::odbc::Connection> ConnectForCheck(
    const std::string& connectionText, const char* failurePrefix,
    std::optional<platform::odbc::DbError>* failure = nullptr);

}  // namespace hubro
