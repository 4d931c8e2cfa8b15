#pragma once
// A forward-only, read-only result: one row at a time, every column as text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/row.h"

namespace platform::odbc {

namespace detail {
class Handle;
}

class ResultSet {
public:
    ResultSet(ResultSet&&) noexcept;
    ResultSet& operator=(ResultSet&&) noexcept;
    ~ResultSet();

    // Moves to the next row (the first on the first call); false past the last row.
    bool Next();
    // True once Next() has run past the last row.
    bool AtEnd() const noexcept { return atEnd_; }

    // Values of the current row. Reading before the first Next() or past the last row
    // is a database failure (DbError), as is an unknown column name.
    std::string Get(std::string_view column) const;
    std::string GetAt(size_t index) const;
    bool IsNull(std::string_view column) const;
    const Row& Current() const;

    const std::vector<std::string>& ColumnNames() const noexcept;

    // Releases the statement (also done by the destructor).
    void Close() noexcept;

private:
    friend class Connection;
    // serverNumbers: float and decimal columns are read as SQLite gives them.
    ResultSet(std::unique_ptr<detail::Handle> statement, bool sqliteNative, bool serverNumbers);

    std::unique_ptr<detail::Handle> statement_;
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<bool> numberColumns_;  // columns whose text SqliteNumberText rewrites
    std::optional<Row> current_;
    bool atEnd_ = false;
    bool sqliteNative_ = false;
};

}  // namespace platform::odbc
