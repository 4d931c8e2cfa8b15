#pragma once
// The manager's start-up: the brand library "../brand.so" names the system INI file and
// the data source, the INI file the language and the passwords; a login is asked when a
// password is set, and a failed login ends the program before any main window exists.

#include <optional>
#include <string>

#include "manager/shell/manager_context.h"
#include "manager/shell/window_host.h"

namespace manager {

struct CStartUp {
    // The program-wide values when the program may go on; nothing when it ends here.
    std::optional<CManagerContext> context;
    // The exit code when it ends here: 1 when the brand library failed, 0 after a login
    // that was cancelled.
    int exitCode = 0;
};

// Start-up steps up to the login, for the program whose own folder is `startFolder`.
// Needs a QApplication (the login dialog).
CStartUp StartManager(const std::string& startFolder);

// The whole program: start-up, then the main window with the given parts until it is
// closed. Returns the exit code.
int RunManager(const std::string& startFolder, CManagerParts parts);

}  // namespace manager
