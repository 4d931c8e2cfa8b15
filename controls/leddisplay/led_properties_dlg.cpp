/*
 * Reads and writes an LED display's settings entries through the dialog's widgets. AddEntries
 * registers the entries with entries_, the mask as one whole entry with a callback that opens or
 * shuts its boxes and its seconds field. Entries lists the entries this display has, in read and
 * write order. OnInitDialog logs in, reads each entry and shows it with Show; OnOK turns the
 * widgets back into values with ValueOf and writes the entries that entries_ marks. The family
 * decides whether the visible time and clone address are shown as plain numbers, as hex, or as
 * clamped seconds.
 */
#include "controls/leddisplay/led_properties_dlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "controls/framework/module_login_dlg.h"
#include "controls/leddisplay/led_menu_link.h"
#include "platform/ui/message_box.h"

namespace led {
namespace {

// The controls a view-only user cannot use.
constexpr int kEditControls[] = {214, 215, 230, 205, 206, 232, 216, 1, 3};

// Mask layout, for example with the clock and time-out boxes checked and 10 seconds: 0x01 | 0x04 |
// (10 << 3) = 0x55.
constexpr uint32_t kMaskClock = 0x01;          // 230 "Disable clock"
constexpr uint32_t kMaskUpdateWarning = 0x02;  // 205
constexpr uint32_t kMaskUpdateTimeout = 0x04;  // 206
constexpr int kMaskSecondsShift = 3;           // bits 3-7: "Volume PNP update [s]"
constexpr uint32_t kMaskSecondsMost = 31;

std::string Bytes(const QLineEdit* edit) {
    return edit->text().toLatin1().toStdString();
}

uint32_t Unsigned(const QLineEdit* edit, int base) {
    // Base 0 accepts decimal, 0x hex and leading-0 octal ("0x20" gives 32, "020" gives 16); base
    // 16 reads "1A" as 26; text with no number gives 0.
    return static_cast<uint32_t>(std::strtoul(Bytes(edit).c_str(), nullptr, base));
}

// The tank display's times: whole seconds from 0 to 255.
uint32_t Seconds(const QLineEdit* edit) {
    // For example "300" gives 255, "-4" gives 0, and text with no number gives 0.
    return static_cast<uint32_t>(std::clamp(std::atol(Bytes(edit).c_str()), 0L, 255L));
}

QString Format(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

int CLedPropertiesDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CLedPropertiesDlg::AddEntries() {
    entries_.AddValue(kMenuVisibleTime);
    // Three boxes and a number in one value: a click on one box must not
    // write the others from boxes the display never filled.
    entries_.AddWhole(kMenuMask, [this](bool open) {
        for (int id : {230, 205, 206, 232}) Enable(id, open);
    });
    entries_.AddValue(kMenuCloneAddress);
    entries_.AddValue(kMenuPpu);
}

std::vector<uint16_t> CLedPropertiesDlg::Entries() const {
    std::vector<uint16_t> entries{kMenuVisibleTime, kMenuMask, kMenuCloneAddress};
    // The PPU entry is read and written only for a NUM310-family display whose rpName is "NUM310";
    // NUM311s and tank displays handle three entries.
    if (family_ == LedFamily::Num310 && HasPpu()) entries.push_back(kMenuPpu);
    return entries;
}

void CLedPropertiesDlg::OnInitDialog() {
    char title[80];
    std::snprintf(title, sizeof title, "Properties for %s %4.4X", rpName.c_str(),
                  static_cast<unsigned>(address));
    setWindowTitle(title);
    editPermission_ = controls::LoginForSettings(this);
    if (!editPermission_)
        for (int id : kEditControls) Enable(id, false);
    // entries_ gets the same permission that decided which controls were disabled above.
    entries_.SetEditPermission(editPermission_);
    for (;;) {
        ComPtr<IEngineLink> link = ConnectLedEngine(serverName);
        if (!link) {
            if (RetryNoEngine()) continue;
            break;  // the dialog stays open with empty fields
        }
        if (ReadEntries(link.Get())) break;
    }
    // Runs after the reading whatever its outcome, including when the dialog stays open with empty
    // fields.
    DisablePpuWhereUnused();
}

bool CLedPropertiesDlg::ReadEntries(IEngineLink* link) {
    for (uint16_t code : Entries()) {
        if (const auto value = ReadLedEntry(link, address, code)) {
            Show(code, *value);
            entries_.MarkRead(code);
        } else if (RetryNoResponse()) {
            return false;
        }
    }
    return true;
}

void CLedPropertiesDlg::Show(uint16_t code, uint32_t value) {
    // The single-number entries show only the low 16 bits; the mask uses the whole value.
    const unsigned low = value & 0xFFFF;
    const bool tank = family_ == LedFamily::Qdsp310;
    switch (code) {
        case kMenuVisibleTime:
            Edit(214)->setText(Format("%d", low));
            break;
        case kMenuMask:
            Check(230)->setChecked((value & kMaskClock) != 0);
            Check(205)->setChecked((value & kMaskUpdateWarning) != 0);
            Check(206)->setChecked((value & kMaskUpdateTimeout) != 0);
            // For example 0x55 checks 230 and 206 and shows (0x55 >> 3) & 31 = 10 seconds.
            Edit(232)->setText(Format("%d", (value >> kMaskSecondsShift) & kMaskSecondsMost));
            break;
        case kMenuCloneAddress:
            // A tank display shows decimal seconds; otherwise the clone address is shown as four
            // hex digits, so 0x12 shows "0012".
            Edit(216)->setText(Format(tank ? "%d" : "%4.4X", low));
            break;
        case kMenuPpu:
            Edit(215)->setText(Format("%d", low));
            break;
        default:
            break;
    }
}

uint32_t CLedPropertiesDlg::ValueOf(uint16_t code) const {
    const bool tank = family_ == LedFamily::Qdsp310;
    switch (code) {
        case kMenuVisibleTime:
            return tank ? Seconds(Edit(214)) : Unsigned(Edit(214), 0);
        case kMenuMask: {
            uint32_t mask = 0;
            if (Check(230)->isChecked()) mask |= kMaskClock;
            if (Check(205)->isChecked()) mask |= kMaskUpdateWarning;
            if (Check(206)->isChecked()) mask |= kMaskUpdateTimeout;
            // The seconds are capped at 31 so that they stay within bits 3 to 7: "40" gives 31 <<
            // 3 = 0xF8. The shift binds tighter than the |.
            return mask | std::min(Unsigned(Edit(232), 0), kMaskSecondsMost) << kMaskSecondsShift;
        }
        case kMenuCloneAddress:
            // On an LED display this reads the edit as hex, which matches the "%4.4X" that Show
            // writes.
            return tank ? Seconds(Edit(216)) : Unsigned(Edit(216), 16);
        case kMenuPpu:
            return Unsigned(Edit(215), 0);
        default:
            return 0;
    }
}

void CLedPropertiesDlg::OnOK() {
    // Values come from ValueOf at each write, so a retried pass reads the widgets again; unlike
    // the presets dialog, nothing is checked before writing.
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
        for (uint16_t code : Entries()) {
            if (!entries_.ShouldWrite(code) ||
                WriteLedEntry(link.Get(), address, code, ValueOf(code)))
                continue;
            if (RetryNoResponse()) {
                again = true;  // every entry again, on a new link
                break;
            }
        }
    }
    // The PPU field is disabled again before the dialog closes.
    DisablePpuWhereUnused();
    done(QDialog::Accepted);
}

void CLedPropertiesDlg::OnFactoryDefault() {
    const bool tank = family_ == LedFamily::Qdsp310;
    // The factory values are 5 s and 5 s on a tank display, and a visible time of 30 with clone
    // address 0 on an LED display.
    SetField(214, tank ? "5" : "30");
    for (int id : {230, 205, 206}) Check(id)->setChecked(false);
    Edit(232)->setText("0");
    // The seconds edit is set without SetField, so the whole mask entry is marked replaced once
    // here.
    entries_.MarkReplaced(kMenuMask);
    SetField(216, tank ? "5" : "0");
    // The PPU value 328 is set only when rpName is "NUM310".
    if (HasPpu()) SetField(215, "328");
    DisablePpuWhereUnused();
}

void CLedPropertiesDlg::DisablePpuWhereUnused() {
    // Returns early only for a NUM310-family display whose rpName is not "NUM311"; tank displays
    // and NUM311s get label 201 and edit 215 disabled.
    if (family_ == LedFamily::Num310 && rpName != "NUM311") return;
    Enable(201, false);
    Enable(215, false);
}

}  // namespace led
