// NotifexProbe.so: writes one tank's data into a table of a remote MySQL or
// MariaDB database through ODBC, for the messaging service.
#pragma once

#include "platform/export.h"

// 1 table, 2 time stamp, 3 supplier id, 4 site name, 5 fluid name, 6 part
// number, 7 row number, 8 tank unit, 9 stock, 10 maximum, 11 minimum,
// 12 reorder level, 13 oil kind, 14 server, 15 port, 16 user name,
// 17 password, 18 database. The row of (site name, row number) is updated,
// or inserted when there is none.
// 1 success; 2 no ODBC driver; 3 no connection; 4 the table cannot be read
// (or its name is not a plain name); 5 insert failed; 7 update failed.
VANTOR_EXPORT int ProbeIt(const char* table, const char* timeStamp, const char* supplierId,
                          const char* siteName, const char* fluidName, const char* partNumber,
                          const char* rowNumber, const char* tankUnit, const char* stock,
                          const char* maximum, const char* minimum, const char* reorder,
                          const char* oilKind, const char* server, const char* port,
                          const char* userName, const char* password, const char* database);
