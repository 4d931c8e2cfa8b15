/*
 * Runs the emulator once: the working folder becomes the executable's folder, the tester's chosen
 * library is loaded and started, the dialog runs, and then the driver is stopped. The file chooser
 * and the dialog runner are replaceable function objects that default to a file dialog and a modal
 * exec().
 */
#include "tools/emulator/mirrex_app.h"

#include <unistd.h>

#include <QFileDialog>
#include <cstdio>

#include "platform/fs/paths.h"
#include "tools/emulator/driver_loader.h"
#include "tools/emulator/mirrex_dlg.h"

namespace mirrex {

CMirrexApp::CMirrexApp()
    : chooseFile_([] {
          return QFileDialog::getOpenFileName(
                     nullptr, QString(), QString(),
                     QStringLiteral("Link file (*.so *.dll);;All Files (*)"))
              .toStdString();
      }),
      runDialog_([](CMirrexDlg& dialog) { dialog.exec(); }) {}

void CMirrexApp::InitInstance() {
    const std::string folder = platform::ExecutableDir();
    if (::chdir(folder.c_str()) != 0) std::perror(folder.c_str());
    const std::string path = chooseFile_();
    if (path.empty()) return;
    std::unique_ptr<DriverLoader> driver = DriverLoader::LoadDriverLibrary(path);
    // The loader or Start has already shown its own box, so a failure just ends the run.
    if (!driver || !driver->Start()) return;
    const std::string displayName = MakeDisplayName(path, driver->ServiceName());
    {
        CMirrexDlg dialog(*driver, displayName);
        runDialog_(dialog);
    }
    driver->Stop();
}

}  // namespace mirrex
