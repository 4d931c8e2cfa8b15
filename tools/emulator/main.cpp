// Mirrex: the dealer-system emulator, which drives one driver library by hand
// as the database service would (see mirrex_app.h).
#include <QApplication>
#include <clocale>

#include "platform/ui/qt/qt_message_box.h"
#include "tools/emulator/mirrex_app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    platform::InstallQtMessageBoxHooks();
    mirrex::CMirrexApp().InitInstance();
    return 0;
}
