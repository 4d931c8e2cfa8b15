// The database manager program HubroManager. It runs from the sub-folder "manager" of the
// program folder and reaches the brand library, the system INI file and the language file
// through "..".

#include <QApplication>
#include <clocale>

#include "manager/operations/operations_windows.h"
#include "manager/reports/menu/report_commands.h"
#include "manager/shell/browsers/browser_windows.h"
#include "manager/shell/manager_main.h"
#include "manager/stock/stock_windows.h"
#include "platform/fs/paths.h"
#include "platform/ui/qt/qt_message_box.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Numbers in settings and SQL never follow the user's locale.
    std::setlocale(LC_ALL, "C");
    platform::InstallQtMessageBoxHooks();

    // The parts built on the shell add their windows (by menu item name) and the report
    // commands here.
    manager::CManagerParts parts;
    manager::AddBrowserWindows(parts);
    manager::AddStockWindows(parts);
    manager::AddOperationsWindows(parts);
    manager::reports::AddReportCommands(parts);
    return manager::RunManager(platform::ExecutableDir(), std::move(parts));
}
