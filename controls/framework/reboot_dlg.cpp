/*
 * A fixed-size confirmation dialog laid out in dialog units from the spec. OK connects to the
 * engine, sends the spec's selector, command and value to the module at `address`, and closes as
 * accepted; Cancel rejects. DoModal maps the result to the platform's IDOK or IDCANCEL.
 */
#include "controls/framework/reboot_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "controls/framework/control_ini.h"
#include "engineclient/bus_frame.h"
#include "engineclient/engine_link.h"
#include "engineclient/module_requests.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace controls {

CRebootDlg::CRebootDlg(QWidget* parent, const RebootSpec& spec) : QDialog(parent), spec_(spec) {
    setObjectName(QString("id%1").arg(spec_.resourceId));
    setWindowTitle(QString::fromStdString(spec_.caption));
    const platform::CDialogUnits du(*this);
    // The spec's size in dialog units is turned into pixels through this dialog's units, so the
    // layout follows its font.
    setFixedSize(du.Rect(0, 0, spec_.widthUnits, spec_.heightUnits).size());
    auto* text = new QLabel(
        "Will not affect any configurations settings in the module! -Reboot ONLY!", this);
    text->setObjectName("text");
    text->setWordWrap(true);
    text->setGeometry(du.Rect(7, 7, spec_.widthUnits - 14, 16));
    // Both buttons are 50 by 14 units and sit 21 units above the bottom; OK starts 57 units from
    // the right edge, which gives it the same 7-unit margin that Cancel has on the left.
    const int buttonTop = spec_.heightUnits - 21;
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(7, buttonTop, 50, 14));
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    ok->setGeometry(du.Rect(spec_.widthUnits - 57, buttonTop, 50, 14));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CRebootDlg::OnOK() {
    // Without an engine link nothing is sent, yet the dialog still closes as accepted.
    if (ComPtr<IEngineLink> link = ConnectEngine(serverName.c_str(), SystemIniPath())) {
        uint8_t reply[kReplyBufferSize] = {};
        // The module restarts instead of answering; the result tells nothing.
        SendBusCommand(link.Get(), static_cast<uint16_t>(address), spec_.selector, spec_.command,
                       spec_.value, reply);
    }
    done(QDialog::Accepted);
}

int CRebootDlg::DoModal() {
    // exec()'s result is mapped to the platform's IDOK and IDCANCEL.
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace controls
