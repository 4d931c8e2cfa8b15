#pragma once
// The Manage menu's stock records as windows of the manager.

namespace manager {

struct CManagerParts;

// Adds the tank form and the supplier form by their Manage items.
void AddStockWindows(CManagerParts& parts);

}  // namespace manager
