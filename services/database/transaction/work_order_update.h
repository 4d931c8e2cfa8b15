// Books a dispense on its work-order line in `JobNumber`: adds a line when the
// work order has none for the tank's part number, closes or deletes a line
// whose allocated volume has been dispensed.
#pragma once

#include "platform/odbc/connection.h"
#include "services/database/hubro_settings.h"
#include "support/ext_format.h"

namespace hubro {

// Runs on the transaction's connection with its ordinals ("07", "09", "17",
// "23", "27" set). Logs its failures; a connection failure propagates as
// DbError so that the whole record is kept for later.
void UpdateWorkOrder(platform::odbc::Connection& db, support::CExtFormat& fmt,
                     const CHubroSettings& settings);

}  // namespace hubro
