#pragma once
// The View menu's browsers as windows of the manager.

namespace manager {

struct CManagerParts;

// Adds the transaction record browser and the five tabular browsers by their View items.
void AddBrowserWindows(CManagerParts& parts);

}  // namespace manager
