/*
 * Builds and runs the dialog that edits a preset display's sixteen preset volumes. The constructor
 * lays out one edit per preset and registers each preset as its own single-value entry in
 * presets_. DoModal runs OnInitDialog, which logs in, connects through ConnectLedEngine and reads
 * each preset into its edit. Typing in a field or pressing Default marks presets as edited or
 * replaced. OnOK converts the presets that presets_ says to write into packed BCD and refuses the
 * whole save if any value does not fit; it then writes them, starting again on a new link when the
 * user retries.
 */
#include "controls/leddisplay/led_presets_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "controls/framework/module_login_dlg.h"
#include "controls/leddisplay/led_menu_link.h"
#include "engineclient/bcd_volume.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace led {
namespace {

// Preset n maps to entry kMenuFirstPreset + n - 1, so preset 1 is 0x0040 and preset 16 is 0x004F.
uint16_t PresetEntry(int n) {
    return static_cast<uint16_t>(kMenuFirstPreset + n - 1);
}

}  // namespace

// The ids are not contiguous: n 1 gives 208, n 2 gives 214 and n 16 gives 228.
int PresetEditId(int n) {
    return n == 1 ? 208 : 212 + n;
}

std::optional<uint32_t> PresetBcd(const std::string& text) {
    // std::atof takes the leading number of the text and gives 0.0 when there is none, so an empty
    // or non-numeric field becomes volume 0 instead of being refused here.
    const double volume = std::atof(text.c_str());
    if (!BcdVolumeFits(volume)) return std::nullopt;
    return DoubleToBcdVolume(volume);
}

CLedPresetsDlg::CLedPresetsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("id209");
    setWindowTitle("Manage presets");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 146, 249).size());
    for (int n = 1; n <= kPresets; ++n) {
        // Rows are 14 dialog units apart: preset 1 sits at y 7 and preset 16 at 7 + 14 * 15 = 217.
        const int y = 7 + 14 * (n - 1);
        (new QLabel(QString("Preset %1:").arg(n), this))->setGeometry(du.Rect(7, y + 2, 40, 10));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString("id%1").arg(PresetEditId(n)));
        edit->setGeometry(du.Rect(48, y, 40, 12));
        // Only textEdited, which a user's typing emits and setText does not, marks a preset
        // edited, so filling the field from the read leaves it unmarked.
        connect(edit, &QLineEdit::textEdited, this, [this, n] { presets_.MarkEdited(n); });
        edits_[static_cast<size_t>(n - 1)] = edit;
        presets_.AddValue(n);
    }
    auto button = [&](int id, const char* text, int y) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString("id%1").arg(id));
        b->setGeometry(du.Rect(94, y, 45, 14));
        // Buttons are kept by id so that OnInitDialog can disable OK (1) and Default (229) for a
        // view-only user.
        buttons_[id] = b;
        return b;
    };
    QPushButton* ok = button(1, "OK", 7);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(button(2, "Cancel", 24), &QPushButton::clicked, this, &QDialog::reject);
    connect(button(229, "Default", 41), &QPushButton::clicked, this, [this] { OnDefault(); });
}

int CLedPresetsDlg::DoModal() {
    // The login and the reading happen before exec shows the dialog.
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CLedPresetsDlg::OnInitDialog() {
    char title[80];
    // "%4.4X" prints at least four hex digits, so address 0x1A gives "001A".
    std::snprintf(title, sizeof title, "Properties for %s %4.4X", rpName.c_str(),
                  static_cast<unsigned>(address));
    setWindowTitle(title);
    editPermission_ = controls::LoginForSettings(this);
    if (!editPermission_) {
        for (QLineEdit* edit : edits_) edit->setEnabled(false);
        for (int id : {1, 229})
            controls::DialogControl<QPushButton>(buttons_, id)->setEnabled(false);
    }
    // Repeats until a read pass finishes or the user declines to retry a missing engine; a Retry
    // after a failed read starts again at preset 1 on a new link.
    for (;;) {
        ComPtr<IEngineLink> link = ConnectLedEngine(serverName);
        if (!link) {
            if (RetryNoEngine()) continue;
            return;  // the dialog stays open with empty fields
        }
        if (ReadPresets(link.Get())) return;
    }
}

bool CLedPresetsDlg::ReadPresets(IEngineLink* link) {
    for (int n = 1; n <= kPresets; ++n) {
        // When a preset fails to read and the user does not choose Retry, that preset is skipped:
        // its field keeps its text, it is not marked read, and the next preset is read.
        if (const auto value = ReadLedEntry(link, address, PresetEntry(n))) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", BcdToDouble(*value));
            Edit(n)->setText(text);
            presets_.MarkRead(n);
        } else if (RetryNoResponse()) {
            return false;
        }
    }
    return true;
}

void CLedPresetsDlg::OnOK() {
    // Every value is converted before any write, so one bad field stops the save with nothing
    // written.
    std::array<uint32_t, kPresets> values{};
    for (int n = 1; n <= kPresets; ++n) {
        if (!presets_.ShouldWrite(n)) continue;
        const auto bcd = PresetBcd(Edit(n)->text().toLatin1().toStdString());
        if (!bcd) {
            // Refused before anything is written: the display holds no more.
            char text[96];
            std::snprintf(text, sizeof text, "Preset %d: a volume from 0.00 to 999999.99 is needed",
                          n);
            platform::MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONEXCLAMATION);
            Edit(n)->setFocus();
            return;
        }
        values[static_cast<size_t>(n - 1)] = *bcd;
    }
    for (bool again = true; again;) {
        again = false;
        ComPtr<IEngineLink> link = ConnectLedEngine(serverName);
        if (!link) {
            if (RetryNoEngine()) {
                again = true;
                continue;
            }
            done(QDialog::Rejected);  // nothing written
            return;
        }
        for (int n = 1; n <= kPresets; ++n) {
            // A preset that is not to be written, or that writes successfully, moves on to the
            // next one; a failed write the user does not retry is skipped, and the dialog still
            // closes accepted.
            if (!presets_.ShouldWrite(n) || WriteLedEntry(link.Get(), address, PresetEntry(n),
                                                          values[static_cast<size_t>(n - 1)]))
                continue;
            if (RetryNoResponse()) {
                again = true;  // from preset 1, on a new link
                break;
            }
        }
    }
    done(QDialog::Accepted);
}

void CLedPresetsDlg::OnDefault() {
    for (int n = 1; n <= kPresets; ++n) {
        Edit(n)->setText(QString("%1.00").arg(n));
        // setText does not emit textEdited, so MarkReplaced records the change instead.
        presets_.MarkReplaced(n);
    }
}

}  // namespace led
