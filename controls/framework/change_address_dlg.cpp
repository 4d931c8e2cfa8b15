/*
 * Lets the user move a module to a new hexadecimal address. The dialog shows the current address
 * and the allowed range as four-digit uppercase hex. On OK it parses the entry's leading hex
 * digits, checks them against the range, and sends the change through the engine, retrying at the
 * user's request. DoModal runs OnInitDialog before exec, which reads the address member, so
 * address, and the serverName used on OK, must be set before DoModal.
 */
#include "controls/framework/change_address_dlg.h"

#include <QLabel>
#include <QLineEdit>

#include "controls/framework/control_ini.h"
#include "controls/framework/edit_dialog_layout.h"
#include "engineclient/engine_link.h"
#include "engineclient/module_requests.h"
#include "platform/text/ascii.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace controls {
namespace {

// Example: 0x1a gives "001A"; wider values keep all their digits.
QString Hex4(uint32_t value) {
    return QString("%1").arg(value, 4, 16, QChar('0')).toUpper();
}

}  // namespace

// Reads hex digits until the first non-hex character, so "1Fz9" gives 0x1F. Empty text or a
// leading non-hex character gives 0.
uint64_t LeadingHexValue(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        const int digit = platform::HexDigitValue(c);
        if (digit < 0) break;
        // Saturates: a longer run of digits is still far outside any range.
        value = value > (UINT64_MAX >> 4) ? UINT64_MAX : value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

CChangeAddressDlg::CChangeAddressDlg(QWidget* parent, const ChangeAddressSpec& spec)
    : QDialog(parent),
      spec_(spec),
      edit_(LayOutEditDialog(*this, spec_.resourceId, [this] { OnOK(); })),
      range_(new QLabel(this)) {
    setWindowTitle("Change Address");
    range_->setObjectName("id203");
    range_->setGeometry(platform::CDialogUnits(*this).Rect(7, 25, 60, 8));
}

void CChangeAddressDlg::OnInitDialog() {
    edit_->setText(Hex4(static_cast<uint32_t>(address)));
    range_->setText(Hex4(spec_.lowest) + "-" + Hex4(spec_.highest));
    edit_->setFocus();
    edit_->selectAll();
}

void CChangeAddressDlg::OnOK() {
    const uint64_t value = LeadingHexValue(edit_->text().toStdString());
    if (value < spec_.lowest || value > spec_.highest) {
        // Retry leaves the dialog open for another entry.
        if (platform::MessageBox("Input error", "Error", platform::MB_RETRYCANCEL) ==
            platform::IDCANCEL)
            done(QDialog::Accepted);
        return;
    }
    // Each pass connects anew, tries the change once and stops on MODULE_OK. Otherwise the box
    // names the failure, "Could not connect to server" with no link or "No unit response" after a
    // failed send, and only Retry loops.
    for (;;) {
        const char* message = "Could not connect to server";
        {
            ComPtr<IEngineLink> link = ConnectEngine(serverName.c_str(), SystemIniPath());
            if (link) {
                // The new address comes first and the current one second; both are cut to 16 bits.
                if (SendSetAddress(link.Get(), static_cast<uint16_t>(value),
                                   static_cast<uint16_t>(address)) == MODULE_OK)
                    break;
                message = "No unit response";
            }
        }  // the attempt's link goes before the box shows
        if (platform::MessageBox(message, "Error", platform::MB_RETRYCANCEL) != platform::IDRETRY)
            break;
    }
    done(QDialog::Accepted);
}

int CChangeAddressDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace controls
