/*
 * A modal list of a printer module's operators, built on CListEditDlg. DoModal prepares the
 * caption, login and columns, then queues Load, which reads the whole user table once the dialog
 * shows. OnAdd and OnEdit run CUserEditDlg and write the result into a row through Show. Each row
 * keeps the PIN as module bytes in item data, so UserOf can rebuild a UserEntry even when the
 * column shows stars. OnOK encodes every row into a full table and writes it only when MayWrite
 * allows.
 */
#include "controls/QA410/users_dlg.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "controls/QA410/dialog_support.h"
#include "controls/QA410/module_text.h"
#include "controls/QA410/user_edit_dlg.h"
#include "controls/framework/dialog_controls.h"
#include "controls/framework/module_login_dlg.h"
#include "engineclient/module_requests.h"
#include "platform/text/ascii.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace qa {
namespace {

constexpr int kPinRole = Qt::UserRole;  // the PIN itself (module bytes), whatever the column shows

}  // namespace

CUsersDlg::CUsersDlg(QWidget* parent, const PrinterLibrary& library)
    : CListEditDlg(parent, "Do you want to DELETE all users ?", "Delete All Users"),
      library_(library) {
    setObjectName("id204");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 300, 196).size());
    (new QGroupBox("Users", this))->setGeometry(du.Rect(7, 4, 286, 164));
    CreateList(209, du.Rect(14, 15, 272, 146));
    MakeButton(this, 1, "Ok", du.Rect(186, 174, 50, 14), [this] { OnOK(); })->setDefault(true);
    MakeButton(this, 2, "Cancel", du.Rect(243, 174, 50, 14), [this] { reject(); });
}

int CUsersDlg::DoModal() {
    OnInitDialog();
    // A zero-delay timer fires once exec's event loop runs, so the waiting state from OnInitDialog
    // is on screen during the read.
    QTimer::singleShot(0, this, [this] { Load(); });  // once the dialog shows
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CUsersDlg::OnInitDialog() {
    char caption[128];
    // usersCaption comes from the library as a format string, which receives the module type and
    // the address.
    std::snprintf(caption, sizeof caption, library_.usersCaption, rpName.c_str(),
                  static_cast<unsigned>(address));
    setWindowTitle(QString::fromStdString(caption));
    // Anyone at a monitor could otherwise read every PIN and rewrite the table.
    viewMode_ = !controls::LoginForSettings(this);
    // Without a login, editing is off and OK is disabled, so OnOK cannot write the table.
    SetEditPermission(!viewMode_);
    if (viewMode_) controls::DialogChild<QPushButton>(*this, 1)->setEnabled(false);
    QTreeWidget* list = List();
    list->setHeaderLabels({"Employe Number", "Pin", "Group", "Name"});
    const int widths[] = {60, 60, 140, 60};
    for (int i = 0; i < 4; ++i) list->setColumnWidth(i, widths[i]);
    ShowWaiting();
}

void CUsersDlg::Load() {
    ComPtr<IEngineLink> link = ConnectServer(serverName);
    if (!link) {
        ServerError();
        return;
    }
    const auto model = ModelOf(library_, rpName);
    if (!model) {
        platform::MessageBox("No support", "RPName");
        return;
    }
    // The table is 16 bytes per user slot. For example, 100 slots give 1600 bytes.
    std::vector<uint8_t> table(kUserRecordSize * static_cast<size_t>(model->users));
    if (ReadModuleMemory(link.Get(), static_cast<uint16_t>(address), model->userTable, table.data(),
                         table.size()) != MODULE_OK) {
        platform::MessageBox("Module Error", "Error");
        return;
    }
    BeginItems();
    for (const UserEntry& user : DecodeUserTable(table)) Show(new QTreeWidgetItem(List()), user);
}

void CUsersDlg::Show(QTreeWidgetItem* item, const UserEntry& user) {
    item->setText(0, QString::number(user.employee));
    item->setData(1, kPinRole, QByteArray::fromStdString(user.pin));
    // Stars replace a PIN only in view mode; an empty PIN shows as empty in both modes.
    item->setText(1, viewMode_ && !user.pin.empty() ? "****" : FromModuleBytes(user.pin));
    item->setText(2, QString::fromStdString(GroupText(user.groups)));
    item->setText(3, FromModuleBytes(user.name));
}

UserEntry CUsersDlg::UserOf(const QTreeWidgetItem* item) const {
    UserEntry user;
    user.employee = static_cast<uint32_t>(platform::AtoiValue(item->text(0).toStdString()));
    // The PIN comes from the data role, not the column, because the column may hold "****".
    user.pin = item->data(1, kPinRole).toByteArray().toStdString();
    // The group column holds GroupText's output, which GroupMaskOf parses back into the mask.
    user.groups = GroupMaskOf(item->text(2).toStdString());
    // A name that cannot be converted to module bytes becomes empty.
    user.name = ToModuleBytes(item->text(3)).value_or("");
    return user;
}

std::vector<UserEntry> CUsersDlg::Users() const {
    std::vector<UserEntry> users;
    for (const QTreeWidgetItem* item : Items()) users.push_back(UserOf(item));
    return users;
}

void CUsersDlg::OnAdd() {
    CUserEditDlg edit(this, "Add new user");
    if (edit.DoModal() != platform::IDOK) return;
    // The new row is appended last, and row order becomes record order when the table is written.
    Show(new QTreeWidgetItem(List()), edit.user);
}

void CUsersDlg::OnEdit(QTreeWidgetItem* item) {
    CUserEditDlg edit(this, "Edit user");
    edit.user = UserOf(item);
    if (edit.DoModal() != platform::IDOK) return;
    Show(item, edit.user);
}

void CUsersDlg::OnOK() {
    const auto model = ModelOf(library_, rpName);
    // A table never read is never written: the list would replace every operator.
    if (model && MayWrite()) {
        const std::vector<uint8_t> table =
            EncodeUserTable(Users(), static_cast<size_t>(model->users));
        ComPtr<IEngineLink> link = ConnectServer(serverName);
        if (!link || WriteModuleMemory(link.Get(), static_cast<uint16_t>(address), model->userTable,
                                       table.data(), table.size()) != MODULE_OK)
            ServerError();
    }
    // The dialog accepts even after a write failure or when nothing was written.
    accept();
}

}  // namespace qa
