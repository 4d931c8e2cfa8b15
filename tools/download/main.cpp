// db: one printer module's stored transactions to a text file (see
// tools/download/fetch_pass.h), on a timer and on Update.
#include <QApplication>
#include <clocale>

#include "platform/ui/qt/qt_message_box.h"
#include "support/log_writer.h"
#include "tools/download/download_app.h"
#include "tools/download/fetcher_dialog.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    platform::InstallQtMessageBoxHooks();
    support::InstallPlatformLogHook();
    return download::FetcherInitInstance([](download::CFetcherDialog& dialog) { dialog.exec(); });
}
