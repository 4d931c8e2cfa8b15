// The two passes of a check cycle over the guarded tanks, in tank order:
// ResetCheck notices refilled (fresh) and emptied (waste) tanks and records it
// in MessageFlag; CheckTanks uploads the tanks to the probe database, hands
// every alert to the contact pass and closes the filled and emptied alerts.
// Both throw DbError when the database fails; the cycle ends there. Once the
// service stops, CheckTanks begins no further tank and leaves a FILLED or
// EMPTIED tank whose pass the stop cut unclosed.
#pragma once

#include "services/messaging/service_context.h"

namespace notifex {

void ResetCheck(CServiceContext& context);
int CheckTanks(CServiceContext& context);

}  // namespace notifex
