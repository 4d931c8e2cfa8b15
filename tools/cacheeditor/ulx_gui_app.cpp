/*
 * Sets up one editor run in order: the working directory, the driver name from the arguments, the
 * cache path and cache mutex, then the per-driver lock. Only with that lock held is the window
 * built, and a local event loop runs until the window's destroy callback quits it.
 */
#include "tools/cacheeditor/ulx_gui_app.h"

#include <unistd.h>

#include <QEventLoop>
#include <cstdio>
#include <optional>

#include "platform/ui/message_box.h"
#include "tools/cacheeditor/editor_paths.h"
#include "tools/cacheeditor/instance_lock.h"
#include "tools/cacheeditor/ulx_gui_dlg.h"
#include "tools/cachefile/cache_module.h"

namespace ulxgui {

void RunUlxGui(const std::string& folder, const std::vector<std::string>& arguments) {
    // A failed chdir is only reported on stderr, and the run goes on.
    if (::chdir(folder.c_str()) != 0) std::perror(folder.c_str());
    const std::optional<std::string> driver = DriverNameFromArguments(arguments);
    if (!driver) {
        platform::MessageBox("The argument has to be the Ulx filename without the extention!!",
                             "Error", platform::MB_OK);
        return;
    }
    const EditorPaths paths = MakeEditorPaths(DriverFolder(folder, *driver), *driver);
    cachefile::SetCachePath(paths.cachePath);
    cachefile::InitCacheMutex();
    CInstanceLock instance;
    if (!instance.TryLock(paths.lockPath)) return;  // another editor has this driver

    CUlxGuiDlg dialog(paths);
    QEventLoop loop;
    // This is set before OnInitDialog, which can destroy the window itself when nothing is listed;
    // exec is then skipped.
    dialog.SetOnDestroy([&loop] { loop.quit(); });
    if (dialog.OnInitDialog()) loop.exec();
}

}  // namespace ulxgui
