#include "services/database/collation_check.h"

#include "platform/odbc/connection.h"
#include "platform/time/clock.h"

namespace hubro {

std::optional<std::string> StaleCollationLine(const std::string& connectionText, int waitMs) {
    try {
        platform::odbc::Connection db(
            connectionText,
            platform::odbc::ConnectOptions{.deadlineMs = platform::NowMs() + waitMs});
        if (!db.IsMariaDb()) return std::nullopt;
        // The schema's two collations: utf8mb4_general_nopad_ci for the tables and their
        // text columns, utf8mb4_nopad_bin for the columns that compare as SQLite's BINARY.
        // A table counts, a site's own too, when its own collation or one of its text
        // columns' is another: the tables that create_mariadb_database.sh --convert
        // converts.
        const std::string tables = db.QueryValue(
            "SELECT COUNT(*) FROM information_schema.TABLES t "
            "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_TYPE = 'BASE TABLE' AND "
            "(IFNULL(t.TABLE_COLLATION, '') NOT IN ('utf8mb4_general_nopad_ci', "
            "'utf8mb4_nopad_bin') OR EXISTS (SELECT 1 FROM information_schema.COLUMNS c "
            "WHERE c.TABLE_SCHEMA = t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME AND "
            "c.COLLATION_NAME NOT IN ('utf8mb4_general_nopad_ci', 'utf8mb4_nopad_bin')))");
        if (tables == "0") return std::nullopt;
        return "HubroS: Start -> e[" + tables +
               " tables of the database still compare text with an earlier collation (trailing "
               "blanks ignored): convert them with create_mariadb_database.sh --convert]";
    } catch (const platform::odbc::DbError&) {
        return std::nullopt;
    }
}

}  // namespace hubro
