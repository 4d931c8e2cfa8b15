#pragma once
// A server database made before the schema's collations: its tables still compare text as
// the earlier ones did (trailing blanks ignored, 'WO-1 ' equal to 'WO-1'), until
// db/create_mariadb_database.sh --convert brings them to the schema's.

#include <optional>
#include <string>

namespace hubro {

// The service's start-up line for the log when the database behind `connectionText` is a
// MariaDB server whose tables or text columns have a collation other than the schema's;
// nothing otherwise, on SQLite, or when the database cannot be asked (the first request
// reports that). Waits at most `waitMs` for the server.
std::optional<std::string> StaleCollationLine(const std::string& connectionText, int waitMs);

}  // namespace hubro
