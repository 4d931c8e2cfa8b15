// The trim of MessageHistory at the end of a check cycle: the rows numbered
// from the lowest to the highest number are held to [System] FIFO (default
// 50000); 0, a negative number or a text that is no number switch it off.
#pragma once

#include "services/messaging/service_context.h"

namespace notifex {

// Throws DbError; the rows are then trimmed at a later cycle.
void TrimMessageHistory(CServiceContext& context);

}  // namespace notifex
