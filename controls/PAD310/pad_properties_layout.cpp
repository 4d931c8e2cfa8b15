// The keypad properties dialog's controls, labels and groups, placed in
// dialog units.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "controls/PAD310/pad_properties_dlg.h"
#include "controls/framework/dialog_controls.h"
#include "platform/ui/qt/dialog_units.h"

namespace pad {

SerialPromptIds SerialPromptIdsOf(int i) {
    // Each prompt takes seven consecutive ids in the field order of SerialPromptIds: prompt 0 uses
    // 233-239 and prompt 3 uses 254-260. For i = 1, the filter is 240 and the prompt edit 244.
    const int first = 233 + 7 * i;
    return {first, first + 1, first + 2, first + 3, first + 4, first + 5, first + 6};
}

CPadPropertiesDlg::CPadPropertiesDlg(QWidget* parent) : QDialog(parent) {
    BuildLayout();
}

void CPadPropertiesDlg::BuildLayout() {
    setObjectName("id204");
    setWindowTitle("Properties");
    const platform::CDialogUnits du(*this);
    // The size is given in dialog units, which du converts to pixels for this dialog's font.
    setFixedSize(du.Rect(0, 0, 204, 300).size());
    // Registering in controls_ is what lets Edit, Check and Label, and the permission loop in
    // OnInitDialog, find a widget by id.
    auto named = [&](QWidget* w, int id, QRect at) {
        w->setObjectName(QString("id%1").arg(id));
        w->setGeometry(at);
        controls_[id] = w;
    };
    // A label with id 0 is not registered. Only the time-out label (228) gets an id, because
    // LoadMenu enables or disables it.
    auto label = [&](const char* text, int x, int y, int width, int id = 0) {
        auto* l = new QLabel(text, this);
        if (id) {
            named(l, id, du.Rect(x, y, width, 8));
        } else {
            l->setGeometry(du.Rect(x, y, width, 8));
        }
    };
    auto edit = [&](int id, int x, int y, int width) {
        named(new QLineEdit(this), id, du.Rect(x, y, width, 12));
    };
    auto check = [&](int id, const char* text, int x, int y, int width) {
        named(new QCheckBox(text, this), id, du.Rect(x, y, width, 10));
    };

    (new QGroupBox("Default prompt:", this))->setGeometry(du.Rect(7, 4, 190, 50));
    const char* const prompts[] = {"[Reel:]", "CODE", "Fast Menu"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(prompts[i], this);
        // Ids 230-232 are the ones ShowDefaultPrompt checks, and a click reports prompt i + 1.
        named(radio, 230 + i, du.Rect(14, 15 + 12 * i, 48, 10));
        connect(radio, &QRadioButton::clicked, this, [this, i] { OnDefaultPrompt(i + 1); });
    }
    // The code edit 205 sits on the row of the CODE radio button, at y 26 beside y 27.
    edit(205, 62, 26, 60);

    label("SphereNo:", 7, 60, 40);
    edit(225, 48, 58, 44);
    label("Timeout:", 104, 60, 36, 228);
    edit(227, 144, 58, 44);
    label("Baudrate", 7, 76, 40);
    speed_ = new QComboBox(this);
    named(speed_, 226, du.Rect(48, 74, 52, 12));
    // These texts must match the ones SelectSpeed, LoadSpeed and Save compare against, such as
    // "1200", "2400" and "DallasKey".
    speed_->addItems({"1200", "2400", "4800", "9600", "14400", "19200", "DallasKey"});
    label("8 bit, no parity, 1 stopbit", 104, 76, 92);

    (new QGroupBox("Serial Port", this))->setGeometry(du.Rect(7, 90, 190, 186));
    for (int i = 0; i < kSerialPrompts; ++i) {
        const SerialPromptIds ids = SerialPromptIdsOf(i);
        // Each prompt block is 44 units tall: the blocks start at 101, 145, 189 and 233, so the
        // last filter edit ends at 272, inside the group that ends at 276.
        const int y = 101 + 44 * i;
        // The temporary QByteArray lives until the end of the full expression, so its character
        // pointer stays valid while the QLabel is built.
        label(QString("%1.[Enter] on").arg(i + 1).toLatin1().constData(), 14, y + 2, 46);
        label("Prompt", 60, y + 2, 26);
        edit(ids.prompt, 86, y, 46);
        check(ids.hide, "Hide", 135, y + 1, 28);
        check(ids.block, "Block", 163, y + 1, 32);
        check(ids.crlf, "CR/LF", 14, y + 15, 36);
        check(ids.decode, "Decode", 52, y + 15, 40);
        check(ids.enableFilter, "Enable filter", 96, y + 15, 64);
        label("Filter", 14, y + 29, 22);
        edit(ids.filter, 40, y + 27, 150);
        // Caps the filter text at one character per filter bit, i.e. 256.
        Edit(ids.filter)->setMaxLength(static_cast<int>(kFilterBits));
    }

    auto* factory = new QPushButton("Factory Default", this);
    named(factory, 229, du.Rect(7, 280, 62, 14));
    connect(factory, &QPushButton::clicked, this, [this] { OnFactoryDefault(); });
    auto* ok = new QPushButton("OK", this);
    named(ok, 1, du.Rect(93, 280, 50, 14));
    ok->setDefault(true);
    // OK calls OnOK rather than accept, so OnOK decides whether the dialog closes.
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    auto* cancel = new QPushButton("Cancel", this);
    // Id 2 is the one control besides labels that OnInitDialog leaves enabled without edit
    // permission.
    named(cancel, 2, du.Rect(147, 280, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QLineEdit* CPadPropertiesDlg::Edit(int id) const {
    return controls::DialogControl<QLineEdit>(controls_, id);
}

QCheckBox* CPadPropertiesDlg::Check(int id) const {
    return controls::DialogControl<QCheckBox>(controls_, id);
}

QLabel* CPadPropertiesDlg::Label(int id) const {
    return controls::DialogControl<QLabel>(controls_, id);
}

}  // namespace pad
