#pragma once
// The emulator's run: the tester picks a driver library, which is loaded,
// started and shown in the main dialog; when the dialog closes the driver is
// stopped and the library freed.

#include <functional>
#include <string>

namespace mirrex {

class CMirrexDlg;

class CMirrexApp {
public:
    // Asks for the driver file; "" when the tester cancelled.
    using FileChooser = std::function<std::string()>;
    // Shows the main dialog until it is closed.
    using DialogRunner = std::function<void(CMirrexDlg&)>;

    CMirrexApp();
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }

    // The whole program from the file choice to the freeing of the library.
    void InitInstance();

private:
    FileChooser chooseFile_;
    DialogRunner runDialog_;
};

}  // namespace mirrex
