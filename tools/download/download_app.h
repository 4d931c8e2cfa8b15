// The download tool's run (FetcherInitInstance): its own log from db.ini, the
// four [Service] keys logged, the dialog until it closes, the unload line.
#pragma once

#include <functional>

namespace download {

class CFetcherDialog;

// Shows the dialog until it is closed (tests give their own).
using DialogRunner = std::function<void(CFetcherDialog&)>;

int FetcherInitInstance(const DialogRunner& run);

}  // namespace download
