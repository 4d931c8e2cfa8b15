#pragma once
// One row of a result, every column read as text.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::odbc {

class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const std::vector<std::string>> names,
        std::vector<std::optional<std::string>> values);

    // The column's value as text; NULL reads as "". An unknown name throws DbError.
    // Names compare without regard to case, as the drivers report them.
    std::string Get(std::string_view column) const;
    std::string GetAt(size_t index) const;
    bool IsNull(std::string_view column) const;
    bool IsNullAt(size_t index) const;
    bool Has(std::string_view column) const noexcept;

    size_t Size() const noexcept { return values_.size(); }
    const std::vector<std::string>& ColumnNames() const;

private:
    size_t IndexOf(std::string_view column) const;

    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<std::optional<std::string>> values_;
};

// Index of a column name in a list, ignoring case; -1 when absent.
int FindColumn(const std::vector<std::string>& names, std::string_view column) noexcept;

}  // namespace platform::odbc
