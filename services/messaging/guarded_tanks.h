// The tanks the service guards: those with at least one alert recipient whose
// notification method is not "DISABLED".
#pragma once

#include <string>

namespace notifex {

// Logs each guarded tank and the total; throws DbError when the database
// cannot be read.
int CountGuardedTanks(const std::string& connectText);

}  // namespace notifex
