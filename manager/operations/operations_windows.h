#pragma once
// The operations windows of the Manage menu, by menu item name.

namespace manager {

struct CManagerParts;

// Adds the users, presets, work-order and receipt set-up windows.
void AddOperationsWindows(CManagerParts& parts);

}  // namespace manager
