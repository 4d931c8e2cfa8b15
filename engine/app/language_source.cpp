#include "engine/app/language_source.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/odbc/odbc.h"

namespace engine {
namespace {

bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

std::string QuotedIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

}  // namespace

std::optional<std::string> CLanguageFile::Lookup(std::string_view table, std::string_view language,
                                                 std::string_view key) {
    struct stat st {};
    // The driver would create a missing file; and a path that would end the
    // connection text's value early cannot be named in it.
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (path_.find_first_of(";{}") != std::string::npos) return std::nullopt;
    // Tables are named by the engine itself, never by a setting.
    if (!IsPlainName(table)) return std::nullopt;
    try {
        platform::odbc::Connection db("DRIVER=SQLite3;Database=" + path_);
        const std::string from = " FROM " + std::string(table);
        std::string column;
        {
            platform::odbc::ResultSet columns = db.Query("SELECT *" + from + " WHERE 1=0");
            int index = platform::odbc::FindColumn(columns.ColumnNames(), language);
            if (index < 0) return std::nullopt;
            column = columns.ColumnNames()[static_cast<size_t>(index)];
        }
        std::optional<platform::odbc::Row> row =
            db.QueryFirstRow("SELECT " + QuotedIdentifier(column) + from + " WHERE Id=?", {std::string(key)});
        if (!row) return std::nullopt;
        return row->GetAt(0);
    } catch (const platform::odbc::DbError&) {
        return std::nullopt;
    }
}

}  // namespace engine
