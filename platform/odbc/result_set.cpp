/*
 * Wraps one executed ODBC statement as a forward-only list of text rows for Connection, which
 * alone can build it. The constructor reads every column label once into a list that each Row then
 * shares, and when asked it marks the floating-point and decimal columns. Next fetches a row,
 * reads each column in order with SQLGetData, rewrites the marked columns' text with
 * SqliteNumberText and keeps the result as the current Row. Get, GetAt and IsNull all go through
 * Current. Close and the destructor close the cursor and release the handle.
 */
#include "platform/odbc/result_set.h"

#include <utility>

#include "platform/odbc/db_error.h"
#include "platform/odbc/number_text.h"
#include "platform/odbc/odbc_handle.h"

namespace platform::odbc {

namespace {

// Asks twice per column: first with no buffer to learn the label's length, then into a buffer one
// byte longer for the terminator. A label that cannot be read, or is empty, becomes an empty name,
// so the list keeps one entry per column and entry c stands for column c + 1.
std::vector<std::string> ReadColumnNames(const detail::Handle& stmt, bool sqliteNative) {
    SQLSMALLINT count = 0;
    SQLRETURN rc = SQLNumResultCols(stmt.Get(), &count);
    if (!detail::Ok(rc)) {
        throw detail::MakeError(rc, SQL_HANDLE_STMT, stmt.Get(), false, sqliteNative,
                                "Could not read the result's columns");
    }
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
        SQLSMALLINT length = 0;
        rc = SQLColAttribute(stmt.Get(), c, SQL_DESC_LABEL, nullptr, 0, &length, nullptr);
        std::string name;
        if (detail::Ok(rc) && length > 0) {
            name.assign(static_cast<size_t>(length) + 1, '\0');
            rc = SQLColAttribute(stmt.Get(), c, SQL_DESC_LABEL, name.data(),
                                 static_cast<SQLSMALLINT>(name.size()), &length, nullptr);
            // The reported length can exceed what fitted, so it is capped at the buffer less its
            // terminator. For a label "id", length is 2, the buffer holds 3 bytes, and the name is
            // cut back to 2.
            name.resize(detail::Ok(rc) ? std::min<size_t>(length, name.size() - 1) : 0);
        }
        names.push_back(std::move(name));
    }
    return names;
}

// Reads one column of the current row as text, in pieces when it is long.
std::optional<std::string> ReadColumn(const detail::Handle& stmt, SQLUSMALLINT column,
                                      bool sqliteNative) {
    std::string value;
    char buffer[1024];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc =
            SQLGetData(stmt.Get(), column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA) break;  // the previous piece was the last
        if (!detail::Ok(rc)) {
            throw detail::MakeError(rc, SQL_HANDLE_STMT, stmt.Get(), false, sqliteNative,
                                    "Could not read a column");
        }
        // NULL comes back as nullopt, which stays distinct from an empty string.
        if (indicator == SQL_NULL_DATA) return std::nullopt;
        // A piece that filled the buffer holds 1023 bytes plus a terminator, and the next
        // SQLGetData call goes on from there. For a 2500-byte value the reported lengths are 2500,
        // then 1477, then 454: two full pieces of 1023 and a last one of 454.
        const bool truncated =
            rc == SQL_SUCCESS_WITH_INFO &&
            (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer));
        if (truncated) {
            value.append(buffer, sizeof buffer - 1);
            continue;
        }
        value.append(buffer, static_cast<size_t>(indicator));
        break;
    }
    return value;
}

// Floating-point and decimal columns: a server writes them its own way ("100.00",
// "999.6999999999999").
std::vector<bool> ReadNumberColumns(const detail::Handle& stmt, size_t count) {
    // A column whose type cannot be read stays unmarked and keeps the server's own text.
    std::vector<bool> numbers(count, false);
    for (size_t c = 0; c < count; ++c) {
        SQLLEN type = 0;
        if (!detail::Ok(SQLColAttribute(stmt.Get(), static_cast<SQLUSMALLINT>(c + 1),
                                        SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type))) {
            continue;
        }
        numbers[c] = type == SQL_FLOAT || type == SQL_REAL || type == SQL_DOUBLE ||
                     type == SQL_DECIMAL || type == SQL_NUMERIC;
    }
    return numbers;
}

}  // namespace

// When serverNumbers is false, numberColumns_ stays empty and Next's bounds check skips every
// rewrite.
ResultSet::ResultSet(std::unique_ptr<detail::Handle> statement, bool sqliteNative,
                     bool serverNumbers)
    : statement_(std::move(statement)), sqliteNative_(sqliteNative) {
    names_ = std::make_shared<const std::vector<std::string>>(
        ReadColumnNames(*statement_, sqliteNative_));
    if (serverNumbers) numberColumns_ = ReadNumberColumns(*statement_, names_->size());
}

// A moved-from result has a null statement_ and null names_, so its destructor closes nothing and
// ColumnNames returns the empty list.
ResultSet::ResultSet(ResultSet&&) noexcept = default;
ResultSet& ResultSet::operator=(ResultSet&&) noexcept = default;
ResultSet::~ResultSet() {
    Close();
}

const std::vector<std::string>& ResultSet::ColumnNames() const noexcept {
    static const std::vector<std::string> none;
    return names_ ? *names_ : none;
}

// The cursor is closed before the handle is freed. The current row is dropped too, so Current
// throws afterwards. A second call finds statement_ null and does nothing.
void ResultSet::Close() noexcept {
    if (statement_ && *statement_) SQLCloseCursor(statement_->Get());
    statement_.reset();
    current_.reset();
}

bool ResultSet::Next() {
    // Cleared first so that a failed fetch or a read that throws leaves no stale row behind.
    // atEnd_ is sticky: once set, the driver is never asked again. A statement with no result
    // columns, or a closed result, reads as ended at once.
    current_.reset();
    if (atEnd_ || !statement_ || ColumnNames().empty()) {
        atEnd_ = true;
        return false;
    }
    SQLRETURN rc = SQLFetch(statement_->Get());
    if (rc == SQL_NO_DATA) {
        atEnd_ = true;
        return false;
    }
    if (!detail::Ok(rc)) {
        throw detail::MakeError(rc, SQL_HANDLE_STMT, statement_->Get(), false, sqliteNative_,
                                "Could not fetch a row");
    }
    // Columns are read in ascending order, the order in which ODBC drivers accept SQLGetData calls
    // in general.
    std::vector<std::optional<std::string>> values;
    values.reserve(names_->size());
    for (size_t c = 0; c < names_->size(); ++c) {
        values.push_back(ReadColumn(*statement_, static_cast<SQLUSMALLINT>(c + 1), sqliteNative_));
        // Only non-NULL values of marked columns are rewritten.
        if (values.back() && c < numberColumns_.size() && numberColumns_[c]) {
            *values.back() = SqliteNumberText(*values.back());
        }
    }
    current_.emplace(names_, std::move(values));
    return true;
}

// Both cases throw the same DbError state; only the message tells "not started" apart from "past
// the end".
const Row& ResultSet::Current() const {
    if (!current_) {
        throw DbError(DbError::kNoDataReturnCode, DbError::kNoRowState, 0,
                      atEnd_ ? "No current row: the result has no further rows"
                             : "No current row: no row has been fetched");
    }
    return *current_;
}

// Each of these throws as Current does when there is no row; unknown names are left to Row.
std::string ResultSet::Get(std::string_view column) const {
    return Current().Get(column);
}
std::string ResultSet::GetAt(size_t index) const {
    return Current().GetAt(index);
}
bool ResultSet::IsNull(std::string_view column) const {
    return Current().IsNull(column);
}

}  // namespace platform::odbc
