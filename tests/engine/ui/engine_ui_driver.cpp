// The engine program for the window tests: its properties dialog opens
// even without a display, and the test's settings answer it:
//   VANTOR_TEST_PORT_ROW  the port row to double-click
//   VANTOR_TEST_SCREENSHOT  where to save a picture of the dialog
// The dialog is then confirmed with OK.

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <clocale>
#include <cstdlib>

#include "engine/app/engine_app.h"
#include "engine/ui/engine_windows.h"
#include "engine/ui/properties_dlg.h"

namespace {

void AnswerPropertiesDialog() {
    auto* dialog = dynamic_cast<engine::CPropertiesDlg*>(QApplication::activeModalWidget());
    if (!dialog) {
        QTimer::singleShot(20, [] { AnswerPropertiesDialog(); });
        return;
    }
    if (const char* row = std::getenv("VANTOR_TEST_PORT_ROW")) {
        const auto items = dialog->PortList()->findItems(QString::fromUtf8(row), Qt::MatchExactly, 0);
        if (!items.isEmpty()) emit dialog->PortList()->itemDoubleClicked(items.front(), 0);
    }
    if (const char* file = std::getenv("VANTOR_TEST_SCREENSHOT")) dialog->grab().save(QString::fromUtf8(file));
    dialog->accept();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    QApplication application(argc, argv);
    std::setlocale(LC_ALL, "C");
    engine::InstallEngineMessageBoxHook();
    engine::CEngineApp app(std::move(arguments));
    engine::InstallEngineWindows(app, {.propertiesDialogWithoutDisplay = true});
    auto show = app.Hooks().showPropertiesDialog;
    app.Hooks().showPropertiesDialog = [show] {
        QTimer::singleShot(0, [] { AnswerPropertiesDialog(); });
        return show();
    };
    return app.Run();
}
