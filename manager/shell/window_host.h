#pragma once
// The main window as the host of the manager's other windows.
//
// The browsers, record forms, report windows and the about box are windows of their
// own: the main window keeps a list of them, arranges them by its Window items and
// closes them when it closes (which ends the program). A window opened from a View or
// Manage item is created by the factory registered under the item's name; the item
// then brings that window to the front while it is open and creates a new one after it
// has been closed.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace manager {

class CManagerContext;
class IReportCommands;
class IManagerWindows;

// Creates the window of a menu item. `parent` is the main window: the window is made a
// window of its own (Qt::Window) and deleted when it closes.
using WindowFactory = std::function<QWidget*(CManagerContext& context, QWidget* parent)>;
using ReportCommandsFactory = std::function<std::unique_ptr<IReportCommands>(
    CManagerContext& context, IManagerWindows& windows)>;

// What the parts of the manager built on the shell add to it at start.
struct CManagerParts {
    // Windows of the View and Manage items, by menu item name ("mnuManageUsers", ...).
    std::map<std::string, WindowFactory> windows;
    // The report commands behind the Reports menu (without them the items say that the
    // reports are not built).
    ReportCommandsFactory reports;
};

// What closing a listed window does to it: deletes it, or only hides it (a report
// window, kept for its report's next showing).
enum class CWindowClosing { Deletes, Hides };

// A window that hides while a window of its own stands in front of it (the tank form
// while its recipient list is open): its menu item brings that window to the front, so
// that one edit never has two lists open on it.
class IHiddenBehindWindow {
public:
    virtual ~IHiddenBehindWindow() = default;
    // The open window it hides behind, nullptr when it hides behind none.
    virtual QWidget* WindowInFront() const = 0;
};

class IManagerWindows {
public:
    virtual ~IManagerWindows() = default;
    virtual QWidget* MainWindow() = 0;
    // Adds a window of the manager to the list (a report window, a dialog kept open):
    // it is arranged by the Window items and closed with the main window. A window that
    // is already listed stays listed once; a deleted window leaves the list by itself.
    virtual void Track(QWidget* window, CWindowClosing closing = CWindowClosing::Deletes) = 0;
    // The listed windows that are still open, in the order they were listed.
    virtual std::vector<QWidget*> OpenWindows() const = 0;
};

}  // namespace manager
