/*
 * Builds the SQL text and the log text side by side. Template pieces go into both texts, while
 * each bound value becomes '?' in the SQL and appears quoted in the log, in the same order as
 * params_.
 */
#include "services/common/statement.h"

namespace svc {

CStatement& CStatement::Template(support::CExtFormat& fmt, std::string_view templ) {
    const std::string text = SqlText(fmt, templ);
    sql_ += text;
    log_ += text;
    return *this;
}

CStatement& CStatement::Bind(const std::string& value) {
    sql_ += '?';
    // The quotes appear only in the log text. The SQL text carries only the marker.
    log_ += '\'';
    log_ += value;
    log_ += '\'';
    params_.emplace_back(value);
    return *this;
}

std::string SqlText(support::CExtFormat& fmt, std::string_view templ) {
    // The caller's SQL mode is restored on exit, even when Format throws.
    struct Restore {
        support::CExtFormat& fmt;
        bool was;
        ~Restore() { fmt.SetSqlMode(was); }
    } restore{fmt, fmt.SqlMode()};
    fmt.SetSqlMode(true);
    return fmt.Format(templ);
}

CStatement Statement(support::CExtFormat& fmt, std::string_view templ) {
    CStatement st;
    st.Template(fmt, templ);
    return st;
}

}  // namespace svc
