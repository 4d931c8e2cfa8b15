/*
 * Runs the reel-point properties dialog. BuildLayout creates every widget once and registers it in
 * controls_ by id; DoModal logs in and schedules the reading, and the single-shot timer then reads
 * the module's items in ReelItems order once exec is running. Items a module lacks go into
 * unsupported_, and that set, together with the login, the model and the meter lock, decides
 * through Usable which controls stay enabled. All, None and the quick settings copy the controls
 * into a ReelForm, change it, and show it back only into usable controls. OK checks the volumes,
 * then writes every saved item in table order and names the stage that failed.
 */
#include "controls/HOSE310/reel_properties_dlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "controls/HOSE310/hose310_ctrl.h"
#include "controls/framework/control_ini.h"
#include "controls/framework/dialog_controls.h"
#include "controls/framework/module_login_dlg.h"
#include "controls/framework/module_menu.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/bytes/little_endian.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"
#include "support/msg_error.h"

namespace hose {
namespace {

// The reading waits this long after OnInitDialog, so exec has started the event loop and shown the
// dialog before it runs.
constexpr int kReadDelayMs = 100;
constexpr int kButtonAll = 211;
constexpr int kButtonNone = 212;
constexpr int kLabelPpu = 222;
constexpr int kLabelDecimals = 223;
// These three are entries of kFlagBoxes: 233 holds bit 4 ("Use 2-signal meter"), 252 bit 10 and
// 246 bit 11. While they are disabled, ShowForm leaves those flag bits as they were read.
constexpr int kBoxTwoSignalMeter = 233;
constexpr int kBoxDualPulseCount = 252;
constexpr int kBoxCyclicDispense = 246;
// Shown in the edit of an optional item the module did not answer; SavedItem also keeps such an
// item out of the save.
constexpr char kNotSupported[] = "NoSup";

// What the meter lock keeps as the module has it.
constexpr int kMeterControls[] = {kBoxTwoSignalMeter, kBoxDualPulseCount, EDIT_PPU,
                                  kLabelPpu,          EDIT_DECIMALS,      kLabelDecimals};
// Button ids in the order of quickNames in BuildLayout; the two arrays must stay aligned index by
// index.
constexpr int kQuickSettings[] = {
    QUICK_FACTORY_DEFAULT, QUICK_BASIC_VALIDATION, QUICK_FULL_VALIDATION, QUICK_DISABLE,
    QUICK_DMS_ONLINE,      QUICK_DMS_OFFLINE,      QUICK_INDUSTRIAL};

// True only when the user chose Retry; Cancel makes the calling loop give up.
bool Retry(const std::string& text, const char* caption) {
    return platform::MessageBox(text, caption, platform::MB_RETRYCANCEL) == platform::IDRETRY;
}

// For these models Usable keeps the cyclic dispense box and the Industrial button disabled.
bool IsNumModel(const std::string& type) {
    return type == "NUM310" || type == "NUM311";
}

template <size_t N>
bool Contains(const int (&ids)[N], int id) {
    for (int i : ids)
        if (i == id) return true;
    return false;
}

}  // namespace

// OnTimer is connected to a single-shot timer that OnInitDialog starts, so the reading runs once
// per DoModal.
CReelPropertiesDlg::CReelPropertiesDlg(QWidget* parent) : QDialog(parent) {
    BuildLayout();
    readTimer_.setSingleShot(true);
    connect(&readTimer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

// Geometry is given in dialog units and converted by CDialogUnits, with a fixed size of 254 x 228
// units. A label goes into controls_ only when it gets an id, so ApplyEnables can dim the PPU and
// Decimals labels with the meter lock while the other labels stay enabled.
void CReelPropertiesDlg::BuildLayout() {
    setObjectName("id211");
    setWindowTitle("Reel properties");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 254, 228).size());
    auto name = [](QWidget* w, int id) { w->setObjectName(QString("id%1").arg(id)); };
    auto label = [&](const char* text, int y, int id = 0) {
        auto* l = new QLabel(text, this);
        l->setGeometry(du.Rect(7, y + 2, 57, 10));
        if (id) {
            name(l, id);
            controls_[id] = l;
        }
    };
    auto edit = [&](int id, const char* text, int y, int labelId = 0) {
        label(text, y, labelId);
        auto* e = new QLineEdit(this);
        name(e, id);
        e->setGeometry(du.Rect(64, y, 54, 12));
        controls_[id] = e;
    };
    auto check = [&](int id, const char* text, int x, int y, int width) {
        auto* c = new QCheckBox(text, this);
        name(c, id);
        c->setGeometry(du.Rect(x, y, width, 10));
        controls_[id] = c;
    };
    auto button = [&](int id, const char* text, int x, int y, int width) {
        auto* b = new QPushButton(text, this);
        name(b, id);
        b->setGeometry(du.Rect(x, y, width, 12));
        // With auto-default off, Enter in an edit presses only OK, the dialog's default, and not
        // the last focused button.
        b->setAutoDefault(false);
        controls_[id] = b;
        return b;
    };

    edit(EDIT_REEL_NUMBER, "ReelNumber:", 7);
    label("Group:", 21);
    const char* groupNames[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    for (int i = 0; i < 8; ++i)
        check(kGroupBoxes[i], groupNames[i], 64 + 17 * (i % 4), 22 + 10 * (i / 4), 17);
    connect(button(kButtonAll, "All", 64, 44, 26), &QPushButton::clicked, this,
            [this] { OnAll(); });
    connect(button(kButtonNone, "None", 92, 44, 26), &QPushButton::clicked, this,
            [this] { OnNone(); });
    edit(EDIT_TIMEOUT, "Timeout:", 60);
    edit(EDIT_PPU, "PPU:", 74, kLabelPpu);
    edit(EDIT_MIN_VOLUME, "Min volume:", 88);
    edit(EDIT_MAX_VOLUME, "Max volume:", 102);
    edit(EDIT_DB_ADDRESS, "DB Address:", 116);
    edit(EDIT_SEC_DB_ADDRESS, "Sec DB Address:", 130);
    edit(EDIT_LED_ADDRESS, "LED Address:", 144);
    edit(EDIT_DECIMALS, "Decimals:", 158, kLabelDecimals);
    edit(EDIT_TANK_NUMBER, "TankNo:", 172);

    (new QLabel("Mask:", this))->setGeometry(du.Rect(137, 7, 60, 10));
    const char* flagNames[] = {"Validate user",
                               "Validate job number",
                               "Require volume",
                               "Use puls compensation",
                               "Use 2-signal meter",
                               "Use external user validation",
                               "Use external job validation",
                               "Use external tank validation",
                               "Use PortB as trigger",
                               "Count down",
                               "Dual/Quadra pulse count",
                               "Cyclic dispense mode"};
    // Box i shows flag bit i in kFlagBoxes order; flagNames must follow the same order.
    for (int i = 0; i < 12; ++i) check(kFlagBoxes[i], flagNames[i], 137, 18 + 10 * i, 112);

    auto* ok = button(platform::IDOK, "OK", 197, 146, 50);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(button(platform::IDCANCEL, "Cancel", 197, 162, 50), &QPushButton::clicked, this,
            [this] { done(platform::IDCANCEL); });

    (new QGroupBox("Quick settings", this))->setGeometry(du.Rect(5, 188, 244, 36));
    const char* quickNames[] = {"Factory default", "Basic validation", "Full validation", "Disable",
                                "DMS online",      "DMS offline",      "Industrial"};
    // Four buttons per row: button 4, "DMS online", starts the second row at x = 10, y = 211.
    for (int i = 0; i < 7; ++i) {
        const int id = kQuickSettings[i];
        // The id is captured by value, so each button passes its own id to OnQuickSetting.
        connect(button(id, quickNames[i], 10 + 59 * (i % 4), 198 + 13 * (i / 4), 56),
                &QPushButton::clicked, this, [this, id] { OnQuickSetting(id); });
    }
}

QLineEdit* CReelPropertiesDlg::Edit(int id) const {
    return controls::DialogControl<QLineEdit>(controls_, id);
}

QCheckBox* CReelPropertiesDlg::Check(int id) const {
    return controls::DialogControl<QCheckBox>(controls_, id);
}

// OnInitDialog runs before exec, so the title, the login and the enables are in place when the
// dialog first shows.
int CReelPropertiesDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CReelPropertiesDlg::reject() {
    done(platform::IDCANCEL);
}

void CReelPropertiesDlg::OnInitDialog() {
    // %4.4X prints the address as exactly four upper-case hex digits when it fits, so address 26
    // gives "001A".
    char title[96];
    std::snprintf(title, sizeof title, "Port%d properties on %s %4.4X", port, moduleType.c_str(),
                  address);
    setWindowTitle(title);
    // Every later Usable call depends on this: without the permission, every control except Cancel
    // stays disabled.
    editPermission_ = controls::LoginForSettings(this, ReelFrameworkDialogs().login);
    ApplyEnables();
    readTimer_.start(kReadDelayMs);
}

// The rules apply in order. Cancel is always usable. Without the permission nothing else is. NUM
// models lose the cyclic dispense box and Industrial, a nonzero meterLock disables the meter
// controls, and an item marked unsupported loses its edit.
bool CReelPropertiesDlg::Usable(int id) const {
    if (id == platform::IDCANCEL) return true;
    if (!editPermission_) return false;
    if (IsNumModel(moduleType) && (id == kBoxCyclicDispense || id == QUICK_INDUSTRIAL))
        return false;
    if (meterLock && Contains(kMeterControls, id)) return false;
    for (const ReelItem& item : ReelItems())
        if (item.editId == id && unsupported_.count(item.item)) return false;
    return true;
}

void CReelPropertiesDlg::ApplyEnables() {
    for (auto& [id, control] : controls_) control->setEnabled(Usable(id));
}

// Each attempt connects anew and rereads every item from the first. Giving up after either failure
// closes the dialog with 0, which DoModal then returns.
void CReelPropertiesDlg::OnTimer() {
    readTimer_.stop();
    for (;;) {
        ComPtr<IEngineLink> link = ConnectEngine(serverName.c_str(), controls::SystemIniPath());
        if (!link) {
            if (Retry("Could not connect to server", "PAD")) continue;
            done(0);
            break;
        }
        try {
            ReadItems(link.Get());
            break;
        } catch (const support::MsgError& error) {
            // The link is released before the message box, so a retry works on a fresh connection.
            link = nullptr;
            if (Retry("[" + error.Text() + "]", "REEL")) continue;
            done(0);
            break;
        }
    }
    // OnOK refuses to write until this is set.
    readingDone_ = true;
}

void CReelPropertiesDlg::ReadItems(IEngineLink* link) {
    // A retry after a failed read calls this again, so the set starts empty each time.
    unsupported_.clear();
    for (const ReelItem& item : ReelItems()) {
        const uint16_t code = ReelMenuCode(port, item.item);
        // These three arrive as a 4-byte little-endian raw value rather than as text; for example,
        // bytes 05 00 00 00 give 5.
        if (item.value == ReelValue::Number || item.value == ReelValue::Groups ||
            item.value == ReelValue::Flags) {
            uint8_t value[4] = {};
            controls::ReadMenuData(link, address, code, value, sizeof value);
            ShowItem(item, platform::ReadLe32(value), {});
            continue;
        }
        // Only the PPU read records its value type; WriteItem later uses it to choose between a
        // float write and an integer write.
        int* type = item.value == ReelValue::PulsesPerUnit ? &ppuType_ : nullptr;
        std::string text;
        if (!item.optional) {
            controls::ReadMenuValue(link, address, code, &text, type);
        } else if (auto value = controls::ReadOptionalMenuValue(link, address, code, type)) {
            text = *value;
        } else {
            // Not answered twice, or answered without a value: the module lacks it.
            unsupported_.insert(item.item);
            text = kNotSupported;
        }
        ShowItem(item, 0, text);
    }
    // Runs again now that unsupported_ is known, which disables the edits of the items shown as
    // NoSup.
    ApplyEnables();
}

void CReelPropertiesDlg::ShowItem(const ReelItem& item, uint32_t raw, const std::string& text) {
    switch (item.value) {
        case ReelValue::Groups:
            // Box i shows bit i, so raw 0x05 checks A and C.
            for (int i = 0; i < 8; ++i) Check(kGroupBoxes[i])->setChecked(raw >> i & 1);
            break;
        case ReelValue::Flags:
            for (int i = 0; i < 12; ++i) Check(kFlagBoxes[i])->setChecked(raw >> i & 1);
            break;
        case ReelValue::Number:
            // The raw value is shown as signed, so 0xFFFFFFFF appears as -1.
            Edit(item.editId)->setText(QString::number(static_cast<int32_t>(raw)));
            break;
        default:
            Edit(item.editId)->setText(QString::fromLatin1(text.c_str()));
            break;
    }
}

ReelForm CReelPropertiesDlg::Form() const {
    ReelForm form;
    // Only items with an edit id contribute texts; the groups and flags are rebuilt from the boxes
    // below.
    for (const ReelItem& item : ReelItems())
        if (item.editId)
            form.texts[item.editId] = Edit(item.editId)->text().toLatin1().toStdString();
    for (int i = 0; i < 8; ++i)
        if (Check(kGroupBoxes[i])->isChecked()) form.groups |= 1u << i;
    for (int i = 0; i < 12; ++i)
        if (Check(kFlagBoxes[i])->isChecked()) form.flags |= 1u << i;
    return form;
}

// Only usable controls are written. Locked meter settings, NoSup edits and, without the
// permission, every control keep what the module reported.
void CReelPropertiesDlg::ShowForm(const ReelForm& form) {
    for (const auto& [id, text] : form.texts)
        if (Usable(id)) Edit(id)->setText(QString::fromLatin1(text.c_str()));
    for (int i = 0; i < 8; ++i)
        if (Usable(kGroupBoxes[i])) Check(kGroupBoxes[i])->setChecked(form.groups >> i & 1);
    for (int i = 0; i < 12; ++i)
        if (Usable(kFlagBoxes[i])) Check(kFlagBoxes[i])->setChecked(form.flags >> i & 1);
}

void CReelPropertiesDlg::OnAll() {
    // Going through Form keeps every other entry as it is shown; only the usable group boxes
    // change.
    ReelForm form = Form();
    form.groups = kGroupBits;
    ShowForm(form);
}

void CReelPropertiesDlg::OnNone() {
    ReelForm form = Form();
    form.groups = 0;
    ShowForm(form);
}

void CReelPropertiesDlg::OnQuickSetting(int button) {
    // ApplyQuickSetting changes only the form; ShowForm then drops whatever lands on a disabled
    // control.
    ReelForm form = Form();
    ApplyQuickSetting(button, port, form);
    ShowForm(form);
}

bool CReelPropertiesDlg::SavedItem(const ReelItem& item) const {
    // An item the module lacks keeps out of the save: its write would carry 0,
    // and a module that does not answer it would stop every later stage.
    return !(item.optional && unsupported_.count(item.item));
}

// Items are checked in table order, so min volume is reported before max volume; only the first
// failing one is shown and focused.
bool CReelPropertiesDlg::VolumesFit() {
    for (const ReelItem& item : ReelItems()) {
        if (item.value != ReelValue::Volume) continue;
        const std::string text = Edit(item.editId)->text().toLatin1().toStdString();
        if (VolumeFits(text)) continue;
        const char* name = item.editId == EDIT_MIN_VOLUME ? "Min volume" : "Max volume";
        platform::MessageBox(std::string(name) + " \"" + text +
                                 "\" is no volume the module can keep (0.00 to 999999.99).",
                             "REEL", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        Edit(item.editId)->setFocus();
        return false;
    }
    return true;
}

int CReelPropertiesDlg::WriteItem(IEngineLink* link, const ReelItem& item) {
    // The address is cut to 16 bits for SendBusCommand, while the BCD and float writes take it
    // whole. Groups and flags take their bits from the boxes through Form instead of from an edit.
    const uint16_t code = ReelMenuCode(port, item.item);
    uint8_t reply[kReplyBufferSize] = {};
    const std::string text =
        item.editId ? Edit(item.editId)->text().toLatin1().toStdString() : std::string();
    const auto to = static_cast<uint16_t>(address);
    switch (item.value) {
        case ReelValue::Groups:
            return SendBusCommand(link, to, code, CMD_WRITE_SETTING, Form().groups, reply);
        case ReelValue::Flags:
            return SendBusCommand(link, to, code, CMD_WRITE_SETTING, Form().flags, reply);
        case ReelValue::Volume:
            return WriteMenuBcd(link, address, code, CMD_WRITE_SETTING, text.c_str(), reply);
        case ReelValue::PulsesPerUnit:
            // A PPU read with any type other than float falls through to the integer write below.
            if (ppuType_ == controls::MENU_TYPE_FLOAT)
                return WriteMenuFloat(link, address, code, CMD_WRITE_SETTING, text.c_str(), reply);
            break;
        default:
            break;
    }
    // Number, Typed, Address and a non-float PPU end here; an Address text "2999", for example, is
    // written as 0x2999.
    return SendBusCommand(link, to, code, CMD_WRITE_SETTING, ReelItemValue(item.value, text),
                          reply);
}

void CReelPropertiesDlg::OnOK() {
    // Nothing goes out before the module's values are shown, nor a volume
    // that would reach the module as another.
    if (!editPermission_ || !readingDone_ || !VolumesFit()) return;
    // Each attempt reconnects and writes every saved item again from the first, stopping at the
    // first reply other than MODULE_OK.
    for (;;) {
        ComPtr<IEngineLink> link = ConnectEngine(serverName.c_str(), controls::SystemIniPath());
        if (!link) {
            if (Retry("Could not connect to server", "REEL")) continue;
            break;
        }
        int failedStage = 0;
        for (const ReelItem& item : ReelItems()) {
            if (!SavedItem(item)) continue;
            if (WriteItem(link.Get(), item) != MODULE_OK) {
                // Stages in ReelItems run from 1 to 12, so 0 means every item was written; a
                // failed LED address write, for example, reports stage 9.
                failedStage = item.stage;
                break;
            }
        }
        if (failedStage == 0) break;
        link = nullptr;
        char text[48];
        std::snprintf(text, sizeof text, "Error while saving stage[%d]", failedStage);
        if (!Retry(text, "USER")) break;
    }
    done(platform::IDOK);
}

}  // namespace hose
