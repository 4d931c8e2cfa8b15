// Restarts a module: OK sends the reboot request (or the library's own) to the
// module's address and closes; nothing is reported, also without an engine.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "controls/framework/framework_dialogs.h"

namespace controls {

class CRebootDlg : public QDialog {
public:
    CRebootDlg(QWidget* parent, const RebootSpec& spec);

    // Set by the caller before DoModal.
    std::string serverName;
    int32_t address = 0;

    int DoModal();
    void OnOK();

private:
    RebootSpec spec_;
};

}  // namespace controls
