/*
 * Shows six radio buttons for the background picture's placement and reports the checked one as
 * mode 1 to 6, in button order.
 */
#include "monitor/background_props_dlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/qt/dialog_units.h"

namespace monitor {
namespace {

constexpr int kFirstButton = 1002;
constexpr const char* kTexts[6] = {"Tile (Side by side)", "Center",      "Top Left",
                                   "Top Right",           "Bottom Left", "Bottom Right"};

}  // namespace

CBackgroundPropsDlg::CBackgroundPropsDlg(int mode, QWidget* parent) : QDialog(parent), mode_(mode) {
    setObjectName("id132");
    setWindowTitle("Properties");
    const platform::CDialogUnits du(*this);
    auto* group = new QGroupBox("Background image", this);
    group->setGeometry(du.Rect(7, 7, 110, 96));
    auto* exclusive = new QButtonGroup(this);
    // Button i stands for mode i + 1, both in its starting check and as its id in the exclusive
    // group. A starting mode outside 1 to 6 leaves every button unchecked.
    for (int i = 0; i < 6; ++i) {
        buttons_[i] = new QRadioButton(kTexts[i], this);
        buttons_[i]->setObjectName(QString("id%1").arg(kFirstButton + i));
        // The rows are 13 dialog units apart from y 20, so the last one ends at 95, inside the
        // group box that reaches 103.
        buttons_[i]->setGeometry(du.Rect(15, 20 + 13 * i, 95, 10));
        buttons_[i]->setChecked(mode == i + 1);
        exclusive->addButton(buttons_[i], i + 1);
    }
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    ok->setGeometry(du.Rect(124, 7, 50, 14));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(124, 24, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(du.Rect(0, 0, 181, 110).size());
}

// Reads the buttons at call time, so it returns whatever is checked when called. When none is
// checked, as with a starting mode outside 1 to 6, it returns that starting mode.
int CBackgroundPropsDlg::Mode() const {
    for (int i = 0; i < 6; ++i)
        if (buttons_[i]->isChecked()) return i + 1;
    return mode_;
}

}  // namespace monitor
