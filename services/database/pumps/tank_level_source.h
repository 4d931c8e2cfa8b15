// The level type of a tank as the tank worker needs it, until the service's
// tank level sources replace it: 0 none (also no row, or no tank monitor
// address 8000..8FFF and port 1..4), 1 discrete, 2 analog, 3 both, -1 a
// TankType that is none of the eight combinations.
#pragma once

namespace platform::odbc {
class Connection;
}

namespace hubro {

int ReadTankLevelType(platform::odbc::Connection& db, int tank);

}  // namespace hubro
