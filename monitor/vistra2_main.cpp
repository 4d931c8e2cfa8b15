// Vistra2: the graphic monitor. The engine starts it with "-PNP" from its tray
// menu and with "-WARNING" for warnings; "/EDIT" builds layouts; a layout file
// on the command line is opened.
#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

#include "monitor/main_frame.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "platform/ui/qt/qt_message_box.h"
#include "support/log_writer.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Numbers in settings, frames and files never follow the user's locale.
    std::setlocale(LC_ALL, "C");
    support::LogInitFromIni();
    support::InstallPlatformLogHook();
    platform::InstallQtMessageBoxHooks();

    monitor::MonitorApp app(std::vector<std::string>(argv + 1, argv + argc));
    if (!app.InitInstance()) return 0;
    monitor::CVistra2Doc document(app);
    int result = 0;
    {
        monitor::CMainFrame frame(app, document);
        // A layout that cannot be opened leaves a new one, after its message.
        if (app.LayoutFile())
            frame.OpenDocumentFile(*app.LayoutFile());
        else
            document.OnNewDocument();
        frame.show();
        result = QApplication::exec();
    }
    return result;
}
