// UlxGui: the driver-layer cache editor for the driver named on the command
// line (see ulx_gui_app.h).
#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

#include "platform/fs/paths.h"
#include "platform/ui/qt/qt_message_box.h"
#include "tools/cacheeditor/ulx_gui_app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    // The window is hidden while it waits; only its own end ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::InstallQtMessageBoxHooks();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    ulxgui::RunUlxGui(platform::ExecutableDir(), arguments);
    return 0;
}
