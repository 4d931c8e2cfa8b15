// The port properties dialog's controls, labels and group boxes in the two
// libraries' wordings (tanks and fluids, or objects and media), placed in
// dialog units.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls/framework/dialog_controls.h"
#include "controls/plcdialogs/port_properties_dlg.h"
#include "platform/ui/qt/dialog_units.h"

namespace controls {

// Holds the wording that differs between the two libraries; the numbers beside fields are the ids
// of the controls each text labels. kTankMonitor and kPlc fill it in declaration order.
struct PortPropertiesTexts {
    const char* caption;
    const char* objectGroup;
    const char* number;  // 214
    const char* invert;  // 230
    const char* mediaGroup;
    const char* name;    // 221
    const char* partNo;  // 222
    const char* pumpGroup;
    const char* sol;  // 233
    const char* inputGroup;
    const char* inputB;   // 232
    const char* inputA;   // 231
    const char* gain;     // 217
    const char* density;  // 218
    const char* maximum;  // 219
    const char* reorder;  // 225
    const char* stop;     // 226
    const char* note;
    const char* area;  // 224
    const char* load;  // 204
    const char* ledGroup;
};

namespace {

// Declared ahead so the constructor can use it, since the text tables follow the member functions.
const PortPropertiesTexts* TextsOf(PlcLibrary library);

}  // namespace

CPortPropertiesDlg::CPortPropertiesDlg(QWidget* parent, PlcLibrary library)
    : QDialog(parent), library_(library) {
    // The layout runs first because AddEntries' callbacks and the read timer reach the widgets
    // through controls_ by id.
    BuildLayout(*TextsOf(library));
    AddEntries();
    connect(&readTimer_, &QTimer::timeout, this, [this] { OnReadTimer(); });
}

void CPortPropertiesDlg::BuildLayout(const PortPropertiesTexts& t) {
    setObjectName("id211");
    setWindowTitle(t.caption);
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 193, 382).size());
    // Every geometry is given in dialog units through du, and each group spans the dialog's width
    // from x 5.
    auto group = [&](const char* text, int y, int height) {
        (new QGroupBox(text, this))->setGeometry(du.Rect(5, y, 183, height));
    };
    auto label = [&](const char* text, int x, int y, int width) {
        (new QLabel(text, this))->setGeometry(du.Rect(x, y, width, 10));
    };
    // Each field gets a label on the left, a 44-unit-wide edit at x 76 and a slot in controls_.
    // Typing in it marks every channel item bound to that id as edited, unless values from the
    // module are being shown.
    auto edit = [&](int id, const char* text, int y) {
        label(text, 12, y + 1, 62);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString("id%1").arg(id));
        e->setGeometry(du.Rect(76, y, 44, 12));
        controls_[id] = e;
        for (const ChannelItem& item : ChannelItems())
            if (item.controlId == id)
                connect(e, &QLineEdit::textEdited, this, [this, i = item.item] {
                    if (!showing_) entries_.MarkEdited(i);
                });
        return e;
    };
    // Checkboxes are only registered here; their changes are not tied to entries.
    auto check = [&](int id, const char* text, int x, int y, int width) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QString("id%1").arg(id));
        c->setGeometry(du.Rect(x, y, width, 10));
        controls_[id] = c;
    };
    auto button = [&](int id, const char* text, int x, int y, int width) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString("id%1").arg(id));
        b->setGeometry(du.Rect(x, y, width, 14));
        controls_[id] = b;
        return b;
    };

    group(t.objectGroup, 3, 28);
    edit(214, t.number, 14);
    check(230, t.invert, 124, 15, 62);

    group(t.mediaGroup, 33, 36);
    // The two name fields take at most 16 characters and are widened to 104 units after the shared
    // edit helper placed them.
    edit(221, t.name, 44)->setMaxLength(16);
    controls_[221]->setGeometry(du.Rect(76, 44, 104, 12));
    edit(222, t.partNo, 56)->setMaxLength(16);
    controls_[222]->setGeometry(du.Rect(76, 56, 104, 12));

    group(t.pumpGroup, 71, 32);
    check(233, t.sol, 12, 81, 170);
    // Box 234 exists only in the PLC layout, so every use of Check(234) is guarded by the library.
    if (library_ == PlcLibrary::Plc) check(234, "Interval", 12, 91, 80);

    group(t.inputGroup, 105, 24);
    check(231, t.inputA, 12, 115, 80);
    check(232, t.inputB, 100, 115, 80);

    group("Analogue sensor, 4-20mA (2-pole connector)", 131, 148);
    edit(215, "Time constant:", 142);
    edit(216, "Zero Offset:", 155);
    // Both sensor buttons have no handler, and OnInitDialog disables them.
    button(201, "Set zero", 124, 154, 58);
    edit(217, t.gain, 168);
    button(202, "Set full span", 124, 167, 58);
    edit(218, t.density, 181);
    edit(219, t.maximum, 194);
    edit(223, "Sensor range:", 207);
    edit(225, t.reorder, 220);
    edit(226, t.stop, 233);
    edit(208, "Update interval:", 246);
    label("Seconds (Def = 1)", 123, 247, 64);
    auto* note = new QLabel(t.note, this);
    note->setWordWrap(true);
    note->setGeometry(du.Rect(12, 260, 170, 17));

    group("Geometry", 281, 40);
    edit(224, t.area, 292);
    // textChanged also fires on setText, so an area read from the module or set by the upload
    // updates the Generate button too.
    connect(Edit(224), &QLineEdit::textChanged, this, [this] { OnAreaChanged(); });
    connect(button(203, "Generate", 124, 291, 58), &QPushButton::clicked, this,
            [this] { OnGenerate(); });
    connect(button(204, t.load, 76, 305, 70), &QPushButton::clicked, this,
            [this] { OnLoadGeometry(); });

    group(t.ledGroup, 323, 24);
    edit(220, "Address:", 333);
    label("4???      (Def = 0)", 124, 334, 62);

    connect(button(211, "Factory default", 5, 350, 62), &QPushButton::clicked, this,
            [this] { OnFactoryDefault(); });
    connect(button(212, "Disable AAW", 70, 350, 62), &QPushButton::clicked, this,
            [this] { OnDisableAaw(); });
    QPushButton* ok = button(1, "OK", 84, 366, 50);
    // OK is the default button, so Enter runs OnOK.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    // Cancel rejects the dialog with nothing written.
    connect(button(2, "Cancel", 138, 366, 50), &QPushButton::clicked, this, &QDialog::reject);
}

QLineEdit* CPortPropertiesDlg::Edit(int id) const {
    return DialogControl<QLineEdit>(controls_, id);
}

QCheckBox* CPortPropertiesDlg::Check(int id) const {
    return DialogControl<QCheckBox>(controls_, id);
}

QPushButton* CPortPropertiesDlg::Button(int id) const {
    return DialogControl<QPushButton>(controls_, id);
}

// Control 221 takes the name label and any other id takes the part number label, with a trailing
// colon dropped: "Fluid name:" gives "Fluid name".
std::string CPortPropertiesDlg::TextFieldName(int id) const {
    const PortPropertiesTexts& t = *TextsOf(library_);
    std::string label = id == 221 ? t.name : t.partNo;
    if (!label.empty() && label.back() == ':') label.pop_back();
    return label;
}

// DialogControl is asked for a plain QWidget, so the same call covers edits, checkboxes and
// buttons.
void CPortPropertiesDlg::Enable(int id, bool enabled) {
    DialogControl<QWidget>(controls_, id)->setEnabled(enabled);
}

namespace {

// The values are positional: their order follows the fields of PortPropertiesTexts, from caption
// to ledGroup.
const PortPropertiesTexts kTankMonitor{
    "VTR port properties",
    "Tank",
    "TankNo:",
    "Waste Oil",
    "Fluid",
    "Fluid name:",
    "Fluid partno.:",
    "Pump control (5-pole connector)",
    "Enable automatic pumpe control (Sol)",
    "Discrete sensor (5-pole connector)",
    "Invert input B",
    "Invert input A",
    "Span Gain:",
    "Density:",
    "Max volume:",
    "Reorder volume:",
    "Stop volume:",
    "Density = 1        If tank profile is used or analogue sensor is not used",
    "TankArea(m^2):",
    "Load file (.tnk)",
    "Show volume on a LED",
};

const PortPropertiesTexts kPlc{
    "PLC port properties",
    "Object",
    "ID:",
    "Invert function",
    "Media",
    "Name:",
    "PartNo.:",
    "Output (5-pole connector)",
    "Enable Sol",
    "Inputs (5-pole connector)",
    "Invert Input B",
    "Invert input A",
    "Gain correction:",
    "Property:",
    "Max value:",
    "Alert value:",
    "Critical value:",
    "Property = 1        If a profile file is used or analogue sensor is not used",
    "Property:",
    "Load file (.prf)",
    "Show value on a LED",
};

// Any value other than Plc gets the tank monitor wording.
const PortPropertiesTexts* TextsOf(PlcLibrary library) {
    return library == PlcLibrary::Plc ? &kPlc : &kTankMonitor;
}

}  // namespace

}  // namespace controls
