#pragma once
// The emulator's main dialog: the job-number check (plain or through the
// driver's callback), the info on the loaded driver, its properties, and a
// transaction typed in by hand and forwarded to the driver. Widgets are named
// after their control ids ("id1010", ...).

#include <QDialog>
#include <string>
#include <type_traits>

#include "services/database/driverlayer/ulx_api.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace mirrex {

class DriverLoader;

class CMirrexDlg : public QDialog {
public:
    CMirrexDlg(DriverLoader& driver, std::string displayName, QWidget* parent = nullptr);

    void OnSendTransaction();  // button 1006
    void OnTestJobNumber();    // button 1011
    void OnProperties();       // button 1014

    // The info text of control 1015.
    static std::string InfoText(const DriverLoader& driver, const std::string& displayName);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    QLineEdit* Edit(int id) const;

    DriverLoader& driver_;
    std::string displayName_;
    QCheckBox* useCallback_ = nullptr;
};

}  // namespace mirrex

// The answer channel handed to the driver by SetCallback: shows the driver's
// verdict in a box without an owner window, on the GUI thread (at once when
// the driver calls from it, else through a queued call).
extern "C" void JobnoValidCallback(int valid, const char* jobno);
static_assert(std::is_same_v<decltype(&JobnoValidCallback), driverlayer::JobnoValidCallbackFn>);
