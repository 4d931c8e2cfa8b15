// A database tank: the row of table Fluid whose TankNo is the tank number,
// read and written over a connection opened for the one operation. Every
// value is bound; numbers go in with two decimals, as "%.2f" writes them.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "controls/Levlo/tank_values.h"

namespace levlo {

// The system database's connection text (the brand library's ODBC key).
std::string DatabaseConnectionText();

// The tank's values and its waste flag (TankType beginning with '1', upper
// case or not; 0 when that read fails). Throws platform::odbc::DbError when
// the database cannot be opened, the row is missing or its read fails.
TankRead ReadDatabaseTank(std::string_view connectionText, int tankNumber);

// Writes the edited tank back: the UPDATE of the row, then a row of
// TankFillingHistory at `localTime` ("%Y-%m-%d %H:%M:%S") with the change as
// VolumeAdded (0 or more) or VolumeRemoved (less than 0) and the stock after
// it. A failed history row is ignored; opening the database or the UPDATE
// throws platform::odbc::DbError.
void WriteDatabaseTank(std::string_view connectionText, int tankNumber, const TankValues& values,
                       double volumeChange, const std::string& localTime);

// The history row's time for `now`, in local time.
std::string HistoryTime(std::time_t now);

}  // namespace levlo
