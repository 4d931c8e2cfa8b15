/*
 * Runs the tank's properties dialog. The constructor lays out the fields in dialog units and
 * registers each under its id. OnInitDialog asks the tank login, disables what that access may not
 * change and fills the fields from tank and options. OnOK checks the values against a printer
 * record when asked and builds the edit: the fields are compared by the text they were filled
 * with, and the stock by value against its opening value, which only the volume dialog moves.
 * Colours go into options as soon as they are picked.
 */
#include "controls/Levlo/tank_properties_dlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>

#include "controls/Levlo/volume_change_dlg.h"
#include "controls/framework/module_code_page.h"
#include "engineclient/bcd_volume.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace levlo {
namespace {

// What the user may not change with manager access, and with none.
constexpr int kFullOnly[] = {218, 214, 216, 217, 201, 202};
// Manager access loses the name, the three typed volumes and both colour buttons; no access also
// loses the stock button, both sound boxes and OK (id 1), leaving Cancel.
constexpr int kViewOnly[] = {218, 214, 216, 217, 215, 201, 202, 203, 204, 1};
// The name and the volumes, which exist only once the source was read.
constexpr int kReadValues[] = {218, 214, 215, 216, 217};

QString Volume(double value) {
    return QString::fromStdString(FormatVolume(value));
}

// As atof reads it: a text that is no number gives 0.
double Number(const QString& text) {
    // atof reads a leading number, so "12abc" gives 12.
    return std::atof(text.toStdString().c_str());
}

// The standard colour dialog started at the current colour; false when
// cancelled.
bool PickColour(QWidget* parent, controls::COLORREF& colour) {
    QColorDialog dialog(controls::ColorFromRef(colour), parent);
    // On cancel the colour is left as it was.
    if (dialog.exec() != QDialog::Accepted) return false;
    colour = controls::RefFromColor(dialog.selectedColor());
    return true;
}

}  // namespace

template <class W>
W* CTankPropertiesDlg::Named(W* widget, int id) {
    // The object name id<id> lets the widget be found by name, and controls_ lets Control find it
    // by id.
    widget->setObjectName(QString("id%1").arg(id));
    controls_[id] = widget;
    return widget;
}

CTankPropertiesDlg::CTankPropertiesDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("id205");
    setWindowTitle("Properties");
    const platform::CDialogUnits du(*this);
    // Sizes here are in dialog units, which CDialogUnits converts to pixels.
    setFixedSize(du.Rect(0, 0, 190, 134).size());
    auto label = [&](const char* text, int y) {
        (new QLabel(text, this))->setGeometry(du.Rect(7, y + 2, 58, 8));
    };
    label("Fluid Name:", 7);
    name_ = Named(new QLineEdit(this), 218);
    name_->setGeometry(du.Rect(65, 7, 118, 12));
    label("Max Volume:", 23);
    maximum_ = Named(new QLineEdit(this), 214);
    maximum_->setGeometry(du.Rect(65, 23, 60, 12));
    label("Current Volume:", 39);
    stock_ = Named(new QPushButton(this), 215);
    stock_->setGeometry(du.Rect(65, 38, 60, 14));
    label("Reorder Volume:", 55);
    reorder_ = Named(new QLineEdit(this), 216);
    reorder_->setGeometry(du.Rect(65, 55, 60, 12));
    label("Stop Volume:", 71);
    stop_ = Named(new QLineEdit(this), 217);
    stop_->setGeometry(du.Rect(65, 71, 60, 12));
    reorderSound_ = Named(new QCheckBox("Acoustic Reorder Varning", this), 203);
    reorderSound_->setGeometry(du.Rect(7, 89, 120, 10));
    stopSound_ = Named(new QCheckBox("Acoustic Stop Varning", this), 204);
    stopSound_->setGeometry(du.Rect(7, 101, 120, 10));
    auto* fluidColour = Named(new QPushButton("Fluid Color", this), 201);
    fluidColour->setGeometry(du.Rect(131, 23, 52, 14));
    auto* backColour = Named(new QPushButton("Back Color", this), 202);
    backColour->setGeometry(du.Rect(131, 40, 52, 14));
    auto* ok = Named(new QPushButton("OK", this), 1);
    ok->setDefault(true);
    ok->setGeometry(du.Rect(77, 114, 50, 14));
    auto* cancel = Named(new QPushButton("Cancel", this), 2);
    cancel->setGeometry(du.Rect(133, 114, 50, 14));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(fluidColour, &QPushButton::clicked, this, [this] { OnFluidColour(); });
    connect(backColour, &QPushButton::clicked, this, [this] { OnBackColour(); });
    connect(stock_, &QPushButton::clicked, this, [this] { OnCurrentVolume(); });
}

QWidget* CTankPropertiesDlg::Control(int id) const {
    return controls::DialogControl<QWidget>(controls_, id);
}

void CTankPropertiesDlg::OnInitDialog() {
    setWindowTitle("Properties for TankNo ");
    CTankLoginDlg login(this);
    // A cancelled login leaves no access at all.
    access_ = login.DoModal() == platform::IDOK ? login.Access() : TankAccess{};
    if (!access_.full) {
        if (access_.manager) {
            for (int id : kFullOnly) Control(id)->setEnabled(false);
        } else {
            for (int id : kViewOnly) Control(id)->setEnabled(false);
        }
    }
    // This runs after the access rule, so without read values the name and volumes stay disabled
    // even with full access.
    if (!valuesRead)
        for (int id : kReadValues) Control(id)->setEnabled(false);
    name_->setText(QString::fromStdString(tank.name));
    maximum_->setText(Volume(tank.maximum));
    stock_->setText(Volume(tank.stock));
    reorder_->setText(Volume(tank.reorder));
    stop_->setText(Volume(tank.stop));
    reorderSound_->setChecked(options.reorderWarning != 0);
    stopSound_->setChecked(options.stopWarning != 0);
    // Taken after setText, so the check at OK compares against the formatted text the user saw,
    // not the stored number.
    filledName_ = name_->text();
    filledMaximum_ = maximum_->text();
    filledReorder_ = reorder_->text();
    filledStop_ = stop_->text();
    // This stays fixed while the dialog is open; each use of the volume dialog moves tank.stock,
    // so the changes add up against this value.
    openedStock_ = tank.stock;
}

bool CTankPropertiesDlg::RecordFits(const TankValues& edited) {
    // The module keeps the name in Windows-1252: another character would be
    // stored as '?'.
    if (!controls::ModuleTextsFit({{"Fluid Name", name_, name_->text()}},
                                  controls::CodePage::Windows1252, "printer module"))
        return false;
    const struct {
        const char* label;
        double value;
        QWidget* field;
        QString text;
    } volumes[] = {{"Max Volume", edited.maximum, maximum_, maximum_->text()},
                   {"Current Volume", edited.stock, stock_, stock_->text()},
                   {"Reorder Volume", edited.reorder, reorder_, reorder_->text()},
                   {"Stop Volume", edited.stop, stop_, stop_->text()}};
    for (const auto& v : volumes) {
        // The first volume that cannot be kept ends the check, so only one box is shown.
        if (BcdVolumeFits(v.value, BcdRounding::AddToValue)) continue;
        platform::MessageBox(std::string(v.label) + " \"" + v.text.toStdString() +
                                 "\" is no volume the printer module can keep (0.00 to "
                                 "999999.99). Nothing was written.",
                             "Levlo", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        // Focus goes to the failing field so that the user can correct it while the dialog stays
        // open.
        v.field->setFocus();
        return false;
    }
    return true;
}

void CTankPropertiesDlg::OnOK() {
    if (valuesRead) {
        TankValues edited;
        edited.name = name_->text().toStdString();
        edited.maximum = Number(maximum_->text());
        // edited serves only RecordFits, and its stock is read back from the button's formatted
        // text.
        edited.stock = Number(stock_->text());
        edited.reorder = Number(reorder_->text());
        edited.stop = Number(stop_->text());
        if (printerRecord && !RecordFits(edited)) return;  // open, for a correction
        edit = EditMade();
    }
    // The sounds are taken whatever the access or read state; a disabled box keeps the state it
    // was filled with.
    options.reorderWarning = reorderSound_->isChecked() ? 1 : 0;
    options.stopWarning = stopSound_->isChecked() ? 1 : 0;
    accept();
}

TankEdit CTankPropertiesDlg::EditMade() const {
    // By the text: a field typed back to what it showed is no change.
    TankEdit made;
    if (name_->text() != filledName_) made.name = name_->text().toStdString();
    // Typing the same number in another form, such as without its decimals, differs as text and
    // counts as a change.
    if (maximum_->text() != filledMaximum_) made.maximum = Number(maximum_->text());
    if (reorder_->text() != filledReorder_) made.reorder = Number(reorder_->text());
    if (stop_->text() != filledStop_) made.stop = Number(stop_->text());
    // Exactly 0 when "Add or remove volume" was not used: the two-decimal
    // text on the button is no change of a stock held with more decimals.
    made.stockChange = tank.stock - openedStock_;
    return made;
}

void CTankPropertiesDlg::OnFluidColour() {
    PickColour(this, options.fluidColour);
}

void CTankPropertiesDlg::OnBackColour() {
    PickColour(this, options.backColour);
}

void CTankPropertiesDlg::OnCurrentVolume() {
    CVolumeChangeDlg dialog(this);
    // The volume dialog gets the maximum read at opening, not any new Max Volume text, and a stock
    // that includes earlier uses of this dialog.
    dialog.maximum = tank.maximum;
    dialog.stock = tank.stock;
    // On cancel the stock and its button stay as they were.
    if (dialog.DoModal() != platform::IDOK) return;
    tank.stock = dialog.newStock;
    stock_->setText(Volume(tank.stock));
}

int CTankPropertiesDlg::DoModal() {
    // The login runs before exec, so the dialog is already restricted when it shows.
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace levlo
