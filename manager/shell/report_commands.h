#pragma once
// The seam between the main window's Reports menu and the report commands.
//
// The main window builds the Reports menu itself and hands every click to the object it
// was given at start, by the item's name ("mnuReportsSystemUserList", ...; the names are
// ReportCommandNames() of main_menu.h). The main window has already made the start folder
// current again; no access level is checked. Without an object an item says that the
// reports are not built yet.

#include <string>

namespace manager {

class IReportCommands {
public:
    virtual ~IReportCommands() = default;
    // Runs the command of a Reports menu item. Reports errors itself; never throws.
    virtual void Run(const std::string& menuItemName) = 0;
};

}  // namespace manager
