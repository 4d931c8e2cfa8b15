/*
 * Holds one fetched row as optional text values beside the column labels it shares with its
 * result. Lookups by name go through FindColumn, ignore case and take the first match; unknown
 * names and out-of-range indexes throw DbError. Get reads NULL as an empty string, and IsNull
 * tells the two apart.
 */
#include "platform/odbc/row.h"

#include <strings.h>

#include <utility>

#include "platform/odbc/db_error.h"

namespace platform::odbc {

namespace {

// Lets a default-constructed Row, which has no names, still answer ColumnNames.
const std::vector<std::string>& EmptyNames() {
    static const std::vector<std::string> empty;
    return empty;
}

// SQLSTATE the drivers use for an unknown column.
constexpr const char* kColumnNotFound = "42S22";
constexpr int kSqlError = -1;

}  // namespace

// Sizes are compared first, so strncasecmp reads n.size() bytes of both. With duplicate labels the
// earliest wins: in ["ID", "id"], "Id" gives 0.
int FindColumn(const std::vector<std::string>& names, std::string_view column) noexcept {
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        if (n.size() == column.size() && strncasecmp(n.data(), column.data(), n.size()) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Row::Row(std::shared_ptr<const std::vector<std::string>> names,
         std::vector<std::optional<std::string>> values)
    : names_(std::move(names)), values_(std::move(values)) {}

const std::vector<std::string>& Row::ColumnNames() const {
    return names_ ? *names_ : EmptyNames();
}

// A name whose index lies beyond values_ throws too, so the index returned always addresses a
// value.
size_t Row::IndexOf(std::string_view column) const {
    int i = FindColumn(ColumnNames(), column);
    if (i < 0 || static_cast<size_t>(i) >= values_.size()) {
        throw DbError(kSqlError, kColumnNotFound, 0,
                      "Column not found in the result: " + std::string(column));
    }
    return static_cast<size_t>(i);
}

std::string Row::Get(std::string_view column) const {
    const auto& v = values_[IndexOf(column)];
    return v ? *v : std::string();
}

// "07009" is the ODBC SQLSTATE for an invalid descriptor index.
std::string Row::GetAt(size_t index) const {
    if (index >= values_.size()) {
        throw DbError(kSqlError, "07009", 0, "Column index out of range: " + std::to_string(index));
    }
    const auto& v = values_[index];
    return v ? *v : std::string();
}

bool Row::IsNull(std::string_view column) const {
    return !values_[IndexOf(column)].has_value();
}

bool Row::IsNullAt(size_t index) const {
    if (index >= values_.size()) {
        throw DbError(kSqlError, "07009", 0, "Column index out of range: " + std::to_string(index));
    }
    return !values_[index].has_value();
}

// Answers from the names alone and never throws.
bool Row::Has(std::string_view column) const noexcept {
    return FindColumn(ColumnNames(), column) >= 0;
}

}  // namespace platform::odbc
