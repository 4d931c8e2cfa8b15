/*
 * Shows the module's 64-entry job number list in an editable list and writes it back whole. The
 * control sets address, rpName and serverName, then calls DoModal. DoModal runs OnInitDialog,
 * which asks for a login, shows the "Wait..." item and queues Load 100 ms later. Load reads the
 * job list block and fills the list; marking the table read is what turns on the menus and the
 * save. Add and Edit open a CJobNumberEditDlg, which converts between the edit's text and module
 * bytes and refuses text outside Windows-1252.
 */
#include "controls/QA410/job_numbers_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "controls/QA410/dialog_support.h"
#include "controls/QA410/module_text.h"
#include "controls/QA410/printer_memory.h"
#include "controls/QA410/user_table.h"
#include "controls/framework/dialog_controls.h"
#include "controls/framework/module_login_dlg.h"
#include "engineclient/module_requests.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace qa {

CJobNumbersDlg::CJobNumbersDlg(QWidget* parent)
    : CListEditDlg(parent, "Do you want to DELETE all job numbers ?", "Delete All Job Numbers") {
    // The dialog is named after its id in the same "id<n>" form as its list (id220) and its
    // buttons (id1, id2).
    setObjectName("id214");
    setWindowTitle("Job Numbers");
    const platform::CDialogUnits du(*this);
    // Sizes and positions are given in dialog units and turned into pixels for this dialog by
    // CDialogUnits.
    setFixedSize(du.Rect(0, 0, 237, 148).size());
    CreateList(220, du.Rect(7, 7, 223, 112));
    MakeButton(this, 1, "Save and Exit", du.Rect(7, 127, 70, 14), [this] { OnSaveAndExit(); });
    // Exit only rejects, so nothing is written to the module.
    MakeButton(this, 2, "Exit", du.Rect(160, 127, 70, 14), [this] { reject(); });
}

int CJobNumbersDlg::DoModal() {
    OnInitDialog();
    // Maps Qt's result onto the IDOK/IDCANCEL codes the callers compare with.
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CJobNumbersDlg::OnInitDialog() {
    char caption[128];
    // %4.4X prints at least four upper-case hex digits, e.g. 0x2A5 as "02A5". snprintf truncates a
    // long name to the 128-byte buffer.
    std::snprintf(caption, sizeof caption, "Job numbers in %s with address %4.4X.", rpName.c_str(),
                  static_cast<unsigned>(address));
    setWindowTitle(QString::fromStdString(caption));
    // A refused login leaves the list to play with; only the save is off.
    SetEditPermission(true);
    if (!controls::LoginForSettings(this))
        controls::DialogChild<QPushButton>(*this, 1)->setEnabled(false);
    List()->setHeaderLabels({"Job Number"});
    List()->setColumnWidth(0, 100);
    ShowWaiting();
    // The timer fires from exec's event loop, so the dialog and its "Wait..." item are on screen
    // before the blocking read. With this as context, the call is dropped if the dialog is gone.
    QTimer::singleShot(100, this, [this] { Load(); });
}

void CJobNumbersDlg::Load() {
    // Set before anything can fail, so LoadRan reports that a load was tried even when the read
    // failed.
    loadRan_ = true;
    ComPtr<IEngineLink> link = ConnectServer(serverName);
    std::vector<uint8_t> list(kJobListSize);
    // On a missing link or a failed read, the "Wait..." item stays and BeginItems is never called.
    // The table then stays unread, so no menu entries are offered and Save and Exit writes
    // nothing.
    if (!link || ReadModuleMemory(link.Get(), static_cast<uint16_t>(address), kJobList, list.data(),
                                  list.size()) != MODULE_OK) {
        ServerError();
        return;
    }
    // Clears the "Wait..." item and marks the table read.
    BeginItems();
    for (const std::string& job : DecodeJobList(list))
        new QTreeWidgetItem(List(), QStringList{FromModuleBytes(job)});
}

std::vector<std::string> CJobNumbersDlg::Jobs() const {
    std::vector<std::string> jobs;
    // Text holding a character outside Windows-1252 is kept as an empty entry.
    for (const QTreeWidgetItem* item : Items())
        jobs.push_back(ToModuleBytes(item->text(0)).value_or(""));
    return jobs;
}

void CJobNumbersDlg::OnAdd() {
    CJobNumberEditDlg edit(this, "Add new jobno");
    if (edit.DoModal() != platform::IDOK) return;
    // A new number is appended after the existing rows.
    new QTreeWidgetItem(List(), QStringList{FromModuleBytes(edit.jobNumber)});
}

void CJobNumbersDlg::OnEdit(QTreeWidgetItem* item) {
    CJobNumberEditDlg edit(this, "Edit jobno");
    edit.jobNumber = ToModuleBytes(item->text(0)).value_or("");
    if (edit.DoModal() != platform::IDOK) return;
    item->setText(0, FromModuleBytes(edit.jobNumber));
}

void CJobNumbersDlg::OnSaveAndExit() {
    // Only a list that was read goes back: it replaces all 64 entries.
    if (MayWrite()) {
        // All rows, in list order, are encoded into the block written at kJobList.
        const std::vector<uint8_t> list = EncodeJobList(Jobs());
        ComPtr<IEngineLink> link = ConnectServer(serverName);
        // A failed write only shows the error box; the dialog still closes as accepted below.
        if (!link || WriteModuleMemory(link.Get(), static_cast<uint16_t>(address), kJobList,
                                       list.data(), list.size()) != MODULE_OK)
            ServerError();
    }
    accept();
}

CJobNumberEditDlg::CJobNumberEditDlg(QWidget* parent, const std::string& caption)
    : QDialog(parent), edit_(new QLineEdit(this)) {
    setObjectName("id208");
    setWindowTitle(QString::fromStdString(caption));
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 176, 47).size());
    (new QLabel("Job Number:", this))->setGeometry(du.Rect(7, 9, 44, 8));
    edit_->setObjectName("id221");
    edit_->setGeometry(du.Rect(54, 7, 115, 12));
    // As the default button, OK also runs on Enter.
    MakeButton(this, 1, "OK", du.Rect(64, 26, 50, 14), [this] { OnOK(); })->setDefault(true);
    MakeButton(this, 2, "Cancel", du.Rect(119, 26, 50, 14), [this] { reject(); });
}

int CJobNumberEditDlg::DoModal() {
    // The caller sets jobNumber between construction and DoModal, so it is put into the edit here
    // and not in the constructor.
    edit_->setText(FromModuleBytes(jobNumber));
    edit_->setFocus();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CJobNumberEditDlg::OnOK() {
    const auto bytes = ToModuleBytes(edit_->text());
    // Text outside Windows-1252 keeps the dialog open after the refusal box and leaves jobNumber
    // unchanged.
    if (!bytes) {
        RefuseText();
        return;
    }
    jobNumber = *bytes;
    accept();
}

}  // namespace qa
