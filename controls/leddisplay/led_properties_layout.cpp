// The properties dialog's controls in the two families' layouts (dialog
// units): the LED display's 170 x 114 with its buttons on the right, the
// tank display's 161 x 140 with its times, notes, the "Mask:" group and the
// buttons in a row at the bottom (its PPU field hidden).
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls/framework/dialog_controls.h"
#include "controls/leddisplay/led_properties_dlg.h"
#include "platform/ui/qt/dialog_units.h"

namespace led {
namespace {

// The entry each edit shows (the mask's seconds are part of a whole entry).
uint16_t EntryOf(int editId) {
    // Edit 232 holds the mask's seconds, so editing it marks the whole mask entry edited; any
    // other id, 215 among them, maps to kMenuPpu.
    switch (editId) {
        case 214:
            return kMenuVisibleTime;
        case 232:
            return kMenuMask;
        case 216:
            return kMenuCloneAddress;
        default:
            return kMenuPpu;
    }
}

}  // namespace

CLedPropertiesDlg::CLedPropertiesDlg(QWidget* parent, LedFamily family)
    : QDialog(parent), family_(family) {
    // BuildLayout fills controls_ before AddEntries registers the mask callback that looks up its
    // controls by id.
    BuildLayout();
    AddEntries();
}

void CLedPropertiesDlg::BuildLayout() {
    const bool tank = family_ == LedFamily::Qdsp310;
    setObjectName("id207");
    setWindowTitle("Properties");
    const platform::CDialogUnits du(*this);
    // The tank display's dialog is 161 x 140 dialog units; the LED display's is 170 x 114.
    setFixedSize(du.Rect(0, 0, tank ? 161 : 170, tank ? 140 : 114).size());
    auto label = [&](int id, const char* text, int x, int y, int width) {
        auto* l = new QLabel(text, this);
        // The plain labels all pass id 0 and stay out of controls_, so nothing can look them up or
        // enable them by id.
        if (id) {
            l->setObjectName(QString("id%1").arg(id));
            controls_[id] = l;
        }
        l->setGeometry(du.Rect(x, y, width, 10));
        return l;
    };
    auto edit = [&](int id, int x, int y) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString("id%1").arg(id));
        e->setGeometry(du.Rect(x, y, tank ? 38 : 40, 12));
        controls_[id] = e;
        // Only a user's typing marks the entry; Show's setText does not emit textEdited.
        connect(e, &QLineEdit::textEdited, this, [this, id] { entries_.MarkEdited(EntryOf(id)); });
        return e;
    };
    auto check = [&](int id, const char* text, int x, int y) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QString("id%1").arg(id));
        c->setGeometry(du.Rect(x, y, 110, 10));
        controls_[id] = c;
    };
    auto button = [&](int id, const char* text, int x, int y, int width) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString("id%1").arg(id));
        b->setGeometry(du.Rect(x, y, width, 14));
        controls_[id] = b;
        return b;
    };
    QPushButton* ok = nullptr;
    if (tank) {
        label(0, "Tank interval time 0-255[s]:", 7, 9, 106);
        edit(214, 116, 7);
        label(0, "0 disables auto scroll", 12, 20, 100);
        label(203, "Manual scroll timeout 0-255[s]:", 7, 35, 108);
        edit(216, 116, 33);
        label(0, "0 disables timeout.", 12, 46, 100);
        auto* mask = new QGroupBox("Mask:", this);
        mask->setObjectName("id202");
        mask->setGeometry(du.Rect(5, 57, 151, 58));
        controls_[202] = mask;
        check(230, "Disable clock", 12, 68);
        check(205, "Disable update warning", 12, 79);
        check(206, "Disable update time-out", 12, 90);
        label(0, "Volume PNP update [s]", 12, 102, 90);
        edit(232, 116, 100);
        // The tank layout still creates the PPU label and edit, hidden, because Enable,
        // kEditControls and DisablePpuWhereUnused look up ids 201 and 215 in both families.
        label(201, "PPU:", 7, 9, 20)->hide();
        edit(215, 116, 7)->hide();
        ok = button(1, "OK", 5, 121, 42);
        button(2, "Cancel", 51, 121, 42);
        button(3, "Factory default", 97, 121, 59);
    } else {
        label(0, "Visible Time:", 7, 9, 60);
        edit(214, 68, 7);
        label(201, "PPU:", 7, 25, 60);
        edit(215, 68, 23);
        label(0, "Clone address:", 7, 41, 60);
        edit(216, 68, 39);
        // On an LED display id 202 is a label; on a tank display it is the group box.
        label(202, "Mask:", 7, 57, 60);
        check(230, "Disable clock", 12, 67);
        check(205, "Disable update warning", 12, 77);
        check(206, "Disable update time-out", 12, 87);
        label(0, "Volume PNP update [s]", 12, 99, 80);
        edit(232, 95, 97);
        ok = button(1, "OK", 118, 7, 45);
        button(2, "Cancel", 118, 24, 45);
        button(3, "Factory default", 113, 41, 55);
    }
    // The PPU starts disabled on a tank display; DisablePpuWhereUnused later disables it on
    // NUM311s as well.
    Enable(201, !tank);
    Enable(215, !tank);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    // Cancel closes the dialog rejected, with nothing written; Factory default only fills the
    // fields.
    connect(controls::DialogControl<QPushButton>(controls_, 2), &QPushButton::clicked, this,
            &QDialog::reject);
    connect(controls::DialogControl<QPushButton>(controls_, 3), &QPushButton::clicked, this,
            [this] { OnFactoryDefault(); });
}

QLineEdit* CLedPropertiesDlg::Edit(int id) const {
    return controls::DialogControl<QLineEdit>(controls_, id);
}

QCheckBox* CLedPropertiesDlg::Check(int id) const {
    return controls::DialogControl<QCheckBox>(controls_, id);
}

void CLedPropertiesDlg::Enable(int id, bool enabled) {
    // Looking the control up as a QWidget lets this work for labels, group boxes, edits, boxes and
    // buttons alike.
    controls::DialogControl<QWidget>(controls_, id)->setEnabled(enabled);
}

void CLedPropertiesDlg::SetField(int id, const char* text) {
    Edit(id)->setText(text);
    // setText does not emit textEdited, so the field's entry is marked replaced here so that the
    // value counts as changed.
    entries_.MarkReplaced(EntryOf(id));
}

}  // namespace led
