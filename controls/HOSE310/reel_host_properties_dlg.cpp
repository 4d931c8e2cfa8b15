/*
 * Builds the host dialog's widgets at fixed dialog-unit positions. On DoModal it logs in for edit
 * permission and loads the sphere number, the internal users' PINs and the logic program over
 * engine links, offering Retry on each failure. The user list is edited through a right-click menu
 * whose entries depend on the clicked row and the free slots; Factory default only clears the
 * fields. OK saves in order: the sphere number, then the users block, then the program over a
 * second link, and each failure gives a stage number the user may retry.
 */
#include "controls/HOSE310/reel_host_properties_dlg.h"

#include <QCursor>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "controls/HOSE310/add_pin_dlg.h"
#include "controls/HOSE310/hose310_ctrl.h"
#include "controls/HOSE310/reel_host_users.h"
#include "controls/framework/control_ini.h"
#include "controls/framework/module_login_dlg.h"
#include "controls/framework/module_menu.h"
#include "controls/framework/module_program.h"
#include "controls/framework/program_edit.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace hose {
namespace {

// Menu code of the sphere number, read when loading and written with CMD_WRITE_SETTING when
// saving.
constexpr uint16_t kSphereCode = 0x0801;
constexpr char kHostCaption[] = "KVNX Host properties";
constexpr char kHostType[] = "KVNX310";
constexpr int kPinColumnWidth = 80;
// What a refused login lists instead of the module's PINs.
constexpr char kHiddenPin[] = "****";
// Asked when the program could not be read in two tries; OK starts from an empty program.
constexpr char kOldProgramFormat[] =
    "The module has an old PLC memory format\n\rDo you want to update ?\n\r(Make a backup of "
    "any existing PLC first !)";

// True only when the user picks Retry; any other answer gives false.
bool Retry(const std::string& text, const char* caption) {
    return platform::MessageBox(text, caption, platform::MB_RETRYCANCEL) == platform::IDRETRY;
}

// Callers treat a null result as no connection and ask to retry.
ComPtr<IEngineLink> Connect(const std::string& serverName) {
    return ConnectEngine(serverName.c_str(), controls::SystemIniPath());
}

}  // namespace

CReelHostPropertiesDlg::CReelHostPropertiesDlg(QWidget* parent)
    : QDialog(parent),
      sphere_(new QLineEdit(this)),
      users_(new QTreeWidget(this)),
      program_(new controls::CProgramEdit(this)),
      size_(new QLabel(this)),
      ok_(new QPushButton("OK", this)),
      factory_(new QPushButton("Factory default", this)) {
    setObjectName("id210");
    setWindowTitle("Host properties");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 230, 233).size());

    (new QLabel("SphereNo:", this))->setGeometry(du.Rect(7, 9, 40, 10));
    sphere_->setObjectName("id216");
    sphere_->setGeometry(du.Rect(50, 7, 60, 12));

    (new QGroupBox("Internal users (Only on this KVNX)", this))
        ->setGeometry(du.Rect(7, 26, 160, 72));
    users_->setObjectName("id203");
    users_->setGeometry(du.Rect(14, 38, 146, 54));
    users_->setColumnCount(1);
    users_->setHeaderLabels({"User Pin"});
    users_->setColumnWidth(0, kPinColumnWidth);
    users_->setRootIsDecorated(false);
    // The list's menu comes from OnUserListRClick, not from a default context menu.
    users_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(users_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { OnUserListRClick(position); });

    (new QGroupBox("PLC Code", this))->setGeometry(du.Rect(7, 102, 216, 124));
    program_->setObjectName("id217");
    program_->setGeometry(du.Rect(14, 114, 202, 94));
    program_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    program_->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(program_, &QPlainTextEdit::textChanged, this, [this] { OnPlcCodeChange(); });
    size_->setObjectName("id218");
    size_->setGeometry(du.Rect(14, 211, 100, 10));

    ok_->setObjectName("id1");
    ok_->setGeometry(du.Rect(167, 7, 56, 14));
    ok_->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(167, 24, 56, 14));
    cancel->setAutoDefault(false);
    factory_->setObjectName("id249");
    factory_->setGeometry(du.Rect(167, 41, 56, 14));
    factory_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(platform::IDCANCEL); });
    connect(factory_, &QPushButton::clicked, this, [this] { OnFactoryDefault(); });
    // Sets the size label for the empty editor before any load.
    OnPlcCodeChange();
}

int CReelHostPropertiesDlg::DoModal() {
    // A load that ended or was given up returns 0 without showing the dialog.
    if (!OnInitDialog()) return 0;
    return exec();
}

void CReelHostPropertiesDlg::reject() {
    done(platform::IDCANCEL);
}

bool CReelHostPropertiesDlg::OnInitDialog() {
    // Without permission OK, Factory default, the list and the sphere field are disabled, and
    // AddPin shows each PIN masked.
    editPermission_ = controls::LoginForSettings(this, ReelFrameworkDialogs().login);
    for (QWidget* w : std::initializer_list<QWidget*>{ok_, factory_, users_, sphere_})
        w->setEnabled(editPermission_);
    // The program editor's enabled state follows what the block reports, so it only opens after
    // the program was read or replaced.
    programBlock_.Attach([this](bool open) { program_->setEnabled(open); });
    programBlock_.SetEditPermission(editPermission_);
    // Each load with a positive error offers Retry and reloads from scratch, e.g. "Error [1] while
    // loading [UserDb]". A negative error means the user already gave up connecting, so the dialog
    // ends without a second question.
    for (;;) {
        const char* stage = "";
        const int error = Load(&stage);
        if (error == 0) return true;
        if (error < 0) return false;
        char text[96];
        std::snprintf(text, sizeof text, "Error [%d] while loading [%s]", error, stage);
        if (!Retry(text, kHostCaption)) return false;
    }
}

int CReelHostPropertiesDlg::Load(const char** stage) {
    ComPtr<IEngineLink> link;
    // Asks again after each failed connect; Cancel returns -1.
    while (!(link = Connect(serverName)))
        if (!Retry("Could not connect to server", "PAD")) return -1;

    // A module without the sphere item shows "No support" and keeps the field disabled, so Save
    // does not write it.
    if (auto sphere = controls::ReadOptionalMenuValue(link.Get(), address, kSphereCode)) {
        sphere_->setText(QString::fromLatin1(sphere->c_str()));
        sphere_->setEnabled(editPermission_);
    } else {
        sphere_->setEnabled(false);
        sphere_->setText("No support");
    }
    // Any module other than the host type keeps the list disabled and never reads the program. The
    // block is then never marked read, so Save writes at most the sphere number.
    if (moduleType != kHostType) {
        users_->setEnabled(false);
        return 0;
    }

    // A Retry fills the list anew, so that a save does not write a PIN twice.
    users_->clear();
    UsersBlock block{};
    // Reads the whole users block, eight 8-byte slots, from memory 0x200 of the module.
    if (ReadModuleMemory(link.Get(), static_cast<uint16_t>(address), kUsersMemoryAddress,
                         block.data(), block.size()) != MODULE_OK) {
        *stage = "UserDb";
        return 1;
    }
    for (const std::string& pin : PinsOfUsersBlock(block)) AddPin(pin);

    // Without a second link the program was never asked: that is no sign of
    // an old host, whose question would let OK empty the program.
    ComPtr<IEngineLink> second = Connect(serverName);
    if (!second) {
        *stage = "PLC";
        return 3;
    }
    // A reply lost on the line is asked once more before the host counts as old.
    std::optional<std::string> program =
        controls::LoadProgram(second.Get(), static_cast<uint16_t>(address));
    if (!program) program = controls::LoadProgram(second.Get(), static_cast<uint16_t>(address));
    // MarkRead opens the block, so the editor is enabled and OK may write the program back.
    if (program) {
        program_->SetProgram(*program);
        programBlock_.MarkRead();
    } else if (platform::MessageBox(kOldProgramFormat, kHostCaption,
                                    platform::MB_OKCANCEL | platform::MB_ICONEXCLAMATION) ==
               platform::IDOK) {
        // Starting anew empties the editor and marks the program replaced, so OK writes the empty
        // or newly typed program.
        program_->SetProgram({});
        programBlock_.MarkReplaced();
    } else {
        *stage = "PLC";
        return 3;
    }
    OnPlcCodeChange();
    return 0;
}

void CReelHostPropertiesDlg::AddPin(const std::string& pin) {
    auto* item = new QTreeWidgetItem(users_);
    // The real PIN is kept in the item's user data, so Pins and Save get it even when the shown
    // text is masked as "****".
    item->setData(0, Qt::UserRole, QString::fromLatin1(pin.c_str()));
    item->setText(0, editPermission_ ? QString::fromLatin1(pin.c_str()) : kHiddenPin);
}

std::vector<std::string> CReelHostPropertiesDlg::Pins() const {
    std::vector<std::string> pins;
    for (int i = 0; i < users_->topLevelItemCount(); ++i)
        pins.push_back(
            users_->topLevelItem(i)->data(0, Qt::UserRole).toString().toLatin1().toStdString());
    return pins;
}

void CReelHostPropertiesDlg::OnPlcCodeChange() {
    char text[32];
    // Counts the program text's size, e.g. a 1500-character program shows "1500 bytes".
    std::snprintf(text, sizeof text, "%d bytes", static_cast<int>(program_->Program().size()));
    size_->setText(text);
}

std::vector<controls::MenuEntry> CReelHostPropertiesDlg::UserListMenu(int row) const {
    using Kind = controls::MenuEntry::Kind;
    // A click on an item offers only Delete. A click on empty space offers Add, which is disabled
    // once all eight slots are listed.
    if (row >= 0) return {{Kind::Command, ID_DELETE_USER, "Delete User", true}};
    return {{Kind::Command, ID_ADD_USER, "Add User",
             users_->topLevelItemCount() < static_cast<int>(kUserSlots)}};
}

void CReelHostPropertiesDlg::OnUserListCommand(int id, int row) {
    // The row is checked again so that an out-of-range row deletes nothing; takeTopLevelItem hands
    // over the item, so it is deleted here.
    if (id == ID_DELETE_USER && row >= 0 && row < users_->topLevelItemCount()) {
        delete users_->takeTopLevelItem(row);
    } else if (id == ID_ADD_USER && users_->topLevelItemCount() < static_cast<int>(kUserSlots)) {
        CAddPinDlg dialog(this);
        // A cancelled dialog or an empty PIN adds nothing; a PIN already listed is not checked
        // for.
        if (dialog.DoModal() == platform::IDOK && !dialog.pin.empty()) AddPin(dialog.pin);
    }
}

void CReelHostPropertiesDlg::OnUserListRClick(const QPoint& position) {
    // A disabled list shows no menu.
    if (!users_->isEnabled()) return;
    QTreeWidgetItem* item = users_->itemAt(position);
    // Clicking below the last item gives row -1 and so the Add menu.
    const int row = item ? users_->indexOfTopLevelItem(item) : -1;
    QMenu menu(this);
    for (const controls::MenuEntry& entry : UserListMenu(row)) {
        QAction* action = menu.addAction(QString::fromStdString(entry.text));
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
    }
    // The action's data carries the command id back to OnUserListCommand with the clicked row.
    if (QAction* chosen = menu.exec(QCursor::pos())) OnUserListCommand(chosen->data().toInt(), row);
}

// Only resets the fields on screen; nothing reaches the module until OK saves them. The sphere "0"
// is written only if that field is enabled.
void CReelHostPropertiesDlg::OnFactoryDefault() {
    sphere_->setText("0");
    users_->clear();
    program_->SetProgram({});
    OnPlcCodeChange();
}

int CReelHostPropertiesDlg::Save() {
    // The PINs are packed before connecting; UsersBlockOf cuts any beyond eight and any characters
    // beyond four.
    const UsersBlock block = UsersBlockOf(Pins());
    ComPtr<IEngineLink> link;
    while (!(link = Connect(serverName)))
        if (!Retry("Could not connect to server", "USER")) return 0;  // closes without saving
    const auto to = static_cast<uint16_t>(address);
    // A disabled field is not written, as on a module without the sphere item or without
    // permission. strtoul with base 0 also reads "0x" hex and leading-zero octal, and text that is
    // no number gives 0.
    if (sphere_->isEnabled()) {
        const auto value =
            static_cast<uint32_t>(std::strtoul(sphere_->text().toLatin1().constData(), nullptr, 0));
        uint8_t reply[kReplyBufferSize] = {};
        if (SendBusCommand(link.Get(), to, kSphereCode, CMD_WRITE_SETTING, value, reply) !=
            MODULE_OK)
            return 6;
    }
    // The users block goes as one write of all slots, so slots of deleted PINs are written as
    // zeros.
    if (users_->isEnabled() && WriteModuleMemory(link.Get(), to, kUsersMemoryAddress, block.data(),
                                                 block.size()) != MODULE_OK)
        return 1;
    // The program is written over a link of its own, as when it was loaded.
    if (programBlock_.MayWrite()) {
        ComPtr<IEngineLink> second = Connect(serverName);
        if (!second || !controls::SaveProgram(second.Get(), to, program_->Program())) return 3;
    }
    return 0;
}

void CReelHostPropertiesDlg::OnOK() {
    // When Fits rejects a program that may be written, OK returns and the dialog stays open.
    if (!editPermission_ || (programBlock_.MayWrite() && !program_->Fits("USER"))) return;
    // Each failed stage (6 sphere, 1 users, 3 program) offers Retry, which repeats the whole Save
    // from the sphere number. Cancel leaves the loop, and the dialog still closes with IDOK.
    for (int error; (error = Save()) != 0;) {
        char text[48];
        std::snprintf(text, sizeof text, "Error while saving stage[%d]", error);
        if (!Retry(text, "USER")) break;
    }
    done(platform::IDOK);
}

}  // namespace hose
