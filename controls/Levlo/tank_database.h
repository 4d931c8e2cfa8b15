// A database tank: the row of table Fluid whose TankNo is the tank number,
// read and written over a connection opened for the one operation. Every
// value is bound; numbers go in with two decimals, as "%.2f" writes them.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "controls/Levlo/tank_edit.h"
#include "controls/Levlo/tank_values.h"

namespace levlo {

// The system database's connection text (the brand library's ODBC key).
std::string DatabaseConnectionText();

// The tank's values and its waste flag (TankType beginning with '1', upper
// case or not; 0 when that read fails). Throws platform::odbc::DbError when
// the database cannot be opened, the row is missing or its read fails.
TankRead ReadDatabaseTank(std::string_view connectionText, int tankNumber);

// Puts the user's changes onto the row as it is now: in one transaction that
// takes the write lock first, the row is read, only the changed columns are
// updated and the stock moves by the user's change (bounded to 0 and the
// maximum written), so a dispense the service booked meanwhile stays. Then a
// row of TankFillingHistory at `localTime` ("%Y-%m-%d %H:%M:%S") with the new
// stock minus the one read as VolumeAdded (0 or more) or VolumeRemoved (less
// than 0), and the new stock; it is written also when nothing changed, and a
// failed one is ignored. Opening the database, a missing row or a failed
// read or UPDATE throws platform::odbc::DbError with the row as it was.
TankWritten WriteDatabaseTank(std::string_view connectionText, int tankNumber, const TankEdit& edit,
                              const std::string& localTime);

// The history row's time for `now`, in local time.
std::string HistoryTime(std::time_t now);

}  // namespace levlo
