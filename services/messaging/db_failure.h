// Database failures of the service's duties: each duty ends at the failing
// call and the failure is logged, category '*', after the duty's prefix.
#pragma once

#include "platform/odbc/db_error.h"

namespace notifex {

// "<prefix> -> e[CDBException] c[%d] t[%s]" with the text on one line.
void LogDbFailure(const char* prefix, const platform::odbc::DbError& error);

// A driver's message text trimmed, carriage returns turned into blanks and
// line feeds removed, so that it fits one log line.
std::string OneLine(const std::string& text);

}  // namespace notifex
