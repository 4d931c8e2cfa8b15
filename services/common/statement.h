// One SQL statement built from pieces: template text formatted in SQL mode,
// and values from outside (module texts, database texts) bound to '?'
// markers. The log text shows each bound value quoted in its place, so a log
// line reads as the statement that ran.
#pragma once

#include <string>
#include <string_view>

#include "platform/odbc/param.h"
#include "support/ext_format.h"

namespace svc {

class CStatement {
public:
    CStatement& Template(support::CExtFormat& fmt, std::string_view templ);
    CStatement& Bind(const std::string& value);
    const std::string& Sql() const { return sql_; }
    const std::string& LogText() const { return log_; }
    const platform::odbc::Params& Params() const { return params_; }

private:
    std::string sql_;
    std::string log_;
    platform::odbc::Params params_;
};

// A template formatted in SQL mode (quotes in texts doubled, negatives bracketed).
std::string SqlText(support::CExtFormat& fmt, std::string_view templ);
CStatement Statement(support::CExtFormat& fmt, std::string_view templ);

}  // namespace svc
