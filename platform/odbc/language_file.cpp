/*
 * Reads one text from a SQLite language file through the ODBC wrapper. Lookup first checks the
 * file and the table and key names, then opens a new connection. It reads the table's column names
 * from an empty result to match the language against a real column. It then fetches that column's
 * cell for the bound key.
 */
#include "platform/odbc/language_file.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/odbc/db_error.h"
#include "platform/odbc/row.h"

namespace platform::odbc {
namespace {

// Table and key column names go into the statement unquoted, so only letters, digits and '_' are
// let through, and an empty name is refused.
bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// SQLSTATE of a data source that cannot be reached.
constexpr const char* kCannotConnectState = "08001";
constexpr int kSqlError = -1;

}  // namespace

std::string QuotedIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        // Doubling '"' keeps a quote inside the name from closing the identifier.
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

bool LanguageFile::Exists() const {
    struct stat st {};
    // A path that would end the connection text's value early cannot be named in it.
    return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           path_.find_first_of(";{}") == std::string::npos;
}

Connection LanguageFile::Open() const {
    // The driver would create a missing file.
    if (!Exists()) {
        // The final true marks this as a connect failure, so ClassifyFailure treats it as
        // Connection.
        throw DbError(kSqlError, kCannotConnectState, 0, "Could not find file '" + path_ + "'.",
                      true);
    }
    return Connection("DRIVER=SQLite3;Database=" + path_ + ";NoCreat=1");
}

LanguageFile::Result LanguageFile::Lookup(std::string_view table, std::string_view keyColumn,
                                          std::string_view language, const Param& key,
                                          std::string* dbmsName) const {
    if (!Exists()) return {Status::MissingFile, {}};
    // Tables and key columns are named by the programs themselves, never by a setting.
    if (!IsPlainName(table) || !IsPlainName(keyColumn)) return {Status::UnknownTable, {}};
    Connection db = Open();
    if (dbmsName) *dbmsName = db.DbmsName();
    const std::string from = " FROM " + std::string(table);
    std::string column;
    {
        // WHERE 1=0 returns no rows, but its result still carries every column name.
        ResultSet columns = db.Query("SELECT *" + from + " WHERE 1=0");
        const std::vector<std::string>& names = columns.ColumnNames();
        const int index = FindColumn(names, language);
        // Per the header's rule, the language must name a real column that is not the key column;
        // otherwise the lookup reports UnknownLanguage.
        if (index < 0 || FindColumn({names[static_cast<size_t>(index)]}, keyColumn) == 0) {
            return {Status::UnknownLanguage, {}};
        }
        // The table's own spelling of the column is used, not the setting's.
        column = names[static_cast<size_t>(index)];
    }
    std::optional<Row> row = db.QueryFirstRow(
        "SELECT " + QuotedIdentifier(column) + from + " WHERE " + std::string(keyColumn) + "=?",
        {key});
    if (!row) return {Status::NoRow, {}};
    // Checking for NULL first keeps a missing text apart from an empty one.
    if (row->IsNull(column)) return {Status::NullCell, {}};
    return {Status::Found, row->GetAt(0)};
}

}  // namespace platform::odbc
