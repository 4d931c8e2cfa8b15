/*
 * Edits the logic program of a PLC I/O or tank monitor module in a modal dialog. DoModal runs
 * OnInitDialog before exec. OnInitDialog asks for the login, then loads the program through the
 * engine into edit_ and marks program_ as read. If the user gives up on connecting, the dialog is
 * never shown. program_ holds the edit permission and whether the text was read or replaced, and
 * its callback opens or shuts the edit. OnOK saves over a fresh engine link only when program_
 * allows a write, and OnLoadDefault puts the built-in program in the edit.
 */
#include "controls/plcdialogs/host_properties_dlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>

#include "controls/framework/control_ini.h"
#include "controls/framework/module_login_dlg.h"
#include "controls/framework/module_program.h"
#include "controls/framework/program_edit.h"
#include "engineclient/engine_link.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace controls {

const char kDefaultVtrProgramName[] = "Default VTR PLC code";
// Kept as the library has always shipped it, the last statement included.
const char kDefaultVtrProgram[] =
    "LD p1rq AND NOT p1b OUT p1o\r\n"
    "LD p2rq AND NOT p2b OUT p2o\r\n"
    "LD p3rq AND NOT p3b OUT p3o\r\n"
    "LD p4rq AND NOT p4b OUT p4o\r\n"
    "LD p1s OR p2s OR p3s p4s OUT rc1\r\n";

namespace {

constexpr char kSaveCaption[] = "USER";

}  // namespace

CHostPropertiesDlg::CHostPropertiesDlg(QWidget* parent, PlcLibrary library)
    : QDialog(parent),
      library_(library),
      edit_(new CProgramEdit(this)),
      ok_(new QPushButton(library == PlcLibrary::Plc ? "Save" : "OK", this)) {
    setObjectName("id210");
    setWindowTitle("Host properties");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 230, 223).size());

    auto* group = new QGroupBox("PLC Code", this);
    group->setGeometry(du.Rect(7, 7, 216, 168));
    edit_->setObjectName("id217");
    edit_->setGeometry(du.Rect(14, 19, 202, 122));
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setTabChangesFocus(true);
    auto* note = new QLabel(
        "OBSERVE ! If PLC should be used to control a valve output, \"Enable port\" must be "
        "unchecked for that port.",
        this);
    note->setWordWrap(true);
    note->setGeometry(du.Rect(14, 145, 202, 26));

    // Only the tank monitor library gets the Load button and the defaults list, so load_ and
    // defaults_ stay null for the PLC library, and OnInitDialog checks defaults_ before filling
    // it.
    if (library_ == PlcLibrary::TankMonitor) {
        // Offered by the dialog's resource but never enabled.
        load_ = new QPushButton("Load", this);
        load_->setObjectName("id204");
        load_->setGeometry(du.Rect(7, 182, 40, 14));
        load_->setEnabled(false);
        connect(load_, &QPushButton::clicked, this, [this] { OnLoadDefault(); });
        defaults_ = new QComboBox(this);
        defaults_->setObjectName("id205");
        defaults_->setGeometry(du.Rect(52, 182, 120, 14));
        defaults_->setEnabled(false);
    }
    ok_->setObjectName("id1");
    ok_->setGeometry(du.Rect(119, 202, 50, 14));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(173, 202, 50, 14));
    connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CHostPropertiesDlg::OnInitDialog() {
    if (library_ == PlcLibrary::TankMonitor) {
        char title[64];
        // The address prints as at least four upper-case hex digits, zero padded: 0x8012 gives
        // "8012" and 0x12 gives "0012".
        std::snprintf(title, sizeof title, "Host properties on %s %4.4X", moduleType.c_str(),
                      static_cast<unsigned>(address));
        setWindowTitle(title);
    }
    // Without the password the dialog opens view only: OK is disabled, and program_ is given the
    // same permission.
    editPermission_ = LoginForSettings(this, PlcFrameworkDialogs(library_).login);
    ok_->setEnabled(editPermission_);
    program_.Attach([this](bool open) { edit_->setEnabled(open); });
    program_.SetEditPermission(editPermission_);

    bool open = true;
    for (;;) {
        // This first link only proves that the server answers. A failed connect asks Retry or
        // Cancel, and Cancel ends the dialog before it is shown.
        ComPtr<IEngineLink> link = ConnectEngine(serverName.c_str(), SystemIniPath());
        if (link) {
            // A module of another type is never asked for its program, so the edit gets no text
            // and program_ is not marked read.
            if (IsLibraryModel(library_, moduleType)) {
                // The program travels on a link of its own; a module that does
                // not answer leaves the edit empty and shut.
                ComPtr<IEngineLink> second = ConnectEngine(serverName.c_str(), SystemIniPath());
                if (auto program = LoadProgram(second.Get(), static_cast<uint16_t>(address))) {
                    edit_->SetProgram(*program);
                    program_.MarkRead();
                }
            }
            break;
        }
        if (platform::MessageBox("Could not connect to server", LibraryCaption(library_),
                                 platform::MB_RETRYCANCEL) != platform::IDRETRY) {
            open = false;
            break;
        }
    }
    if (defaults_) {
        defaults_->addItem(kDefaultVtrProgramName);
        defaults_->setCurrentIndex(0);
    }
    return open;
}

// Closes the dialog as accepted in every case except when edit_->Fits refuses the text, which
// leaves the dialog open with nothing saved.
void CHostPropertiesDlg::OnOK() {
    // Nothing to send: the dialog closes without asking for the engine.
    if (!program_.MayWrite()) {
        done(QDialog::Accepted);
        return;
    }
    for (;;) {
        ComPtr<IEngineLink> link = ConnectEngine(serverName.c_str(), SystemIniPath());
        if (!link) {
            if (platform::MessageBox("Could not connect to server", kSaveCaption,
                                     platform::MB_RETRYCANCEL) == platform::IDRETRY)
                continue;
            break;  // closes without saving
        }
        // Returning here without done() keeps the dialog open so the user can change the text.
        if (!edit_->Fits(kSaveCaption)) return;
        const std::string program = edit_->Program();
        ComPtr<IEngineLink> second = ConnectEngine(serverName.c_str(), SystemIniPath());
        if (!SaveProgram(second.Get(), static_cast<uint16_t>(address), program)) {
            char text[48];
            std::snprintf(text, sizeof text, "Error while saving stage[%d]", 3);
            // Retry starts over with a new connection. Cancel falls through and closes the dialog
            // as accepted without the program saved.
            if (platform::MessageBox(text, kSaveCaption, platform::MB_RETRYCANCEL) ==
                platform::IDRETRY)
                continue;
        }
        break;
    }
    done(QDialog::Accepted);
}

void CHostPropertiesDlg::OnLoadDefault() {
    char question[80];
    std::snprintf(question, sizeof question, "Do you want to load '%s'?", kDefaultVtrProgramName);
    // Any answer but Yes leaves the edit and program_ as they were.
    if (platform::MessageBox(question, "VTR", platform::MB_YESNO) != platform::IDYES) return;
    edit_->SetProgram(kDefaultVtrProgram);
    // The text now comes from the library rather than the module, and program_ is told so.
    program_.MarkReplaced();
}

int CHostPropertiesDlg::DoModal() {
    // A failed start returns 0 without showing the dialog; otherwise the exec result maps to IDOK
    // or IDCANCEL.
    if (!OnInitDialog()) return 0;
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace controls
