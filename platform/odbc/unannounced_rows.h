#pragma once
// Statements whose rows the server's ODBC driver (MariaDB Connector/ODBC 3.1) does not
// announce. The driver decides by a statement's first word whether a result set comes;
// for the statements below it reports success without result columns and a row count of
// 0, exactly as for a statement that returned nothing, and leaves what the server sent
// unread: the next statement on that connection crashes the process or fails with
// "Commands out of sync". Nothing the driver reports tells the two apart, so they are
// known by their text.

#include <string_view>

namespace platform::odbc {

// True when `sql`, run on the server, returns a result set the driver does not announce:
// `VALUES`, `TABLE`, `HELP`, `OPTIMIZE`, `REPAIR`, `CACHE INDEX`, `LOAD INDEX`, `XA
// RECOVER`, `HANDLER … READ`; and any statement that returns rows (a `SELECT` not INTO
// variables, `SHOW`, `CALL`, a compound block, …) when it comes behind `SET STATEMENT …
// FOR` or inside an executable comment (`/*!… */`, `/*M!… */`), whose first word the
// driver does not see. Only asked when the driver reported no result columns.
bool ReturnsUnannouncedRows(std::string_view sql);

}  // namespace platform::odbc
