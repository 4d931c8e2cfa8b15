/*
 * Edits the printer module's receipt template. OnInitDialog asks for the settings login, shows
 * "Wait..." and schedules Load, which reads the template block from the module over the engine
 * link and shows it in text form. The load buttons replace the whole text with a built-in template
 * or a file. template_ records whether the text came whole from the module or from such a load,
 * and Save and Exit writes only then. Text converts the edit back and refuses characters the
 * module cannot store. Print Test sends the converted template in pieces, and Report >>> opens the
 * report templates for the same address and server.
 */
#include "controls/QA410/receipt_dlg.h"

#include <unistd.h>

#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "brand/brand.h"
#include "controls/QA410/dialog_support.h"
#include "controls/QA410/module_text.h"
#include "controls/QA410/printer_memory.h"
#include "controls/QA410/reports_dlg.h"
#include "controls/QA410/template_defaults.h"
#include "controls/QA410/template_text.h"
#include "controls/framework/dialog_controls.h"
#include "controls/framework/module_login_dlg.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/fs/paths.h"
#include "platform/log/log_hook.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"
#include "support/ext_format.h"
#include "support/msg_error.h"

namespace qa {
namespace {

// The number of bytes per print command: OnPrintTest sends a 40-byte template as three commands,
// starting at 0, 16 and 32.
constexpr size_t kPrintPiece = 16;

// Returns the chosen existing file's path, or an empty string when the dialog is cancelled or
// nothing is selected; chooseFile starts out as this function.
std::string ChooseReceiptFile(QWidget* parent, const std::string& folder) {
    // Qt separates the patterns of a filter by blanks.
    QFileDialog dialog(parent, "Select Receipt", QString::fromStdString(folder),
                       "Receipt Files (*.rec *.txt)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

// At most 1024 bytes of the file as text (CR LF read as LF).
std::optional<std::vector<uint8_t>> ReadTemplateFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes;
    char c = 0;
    // The limit counts stored bytes after CR LF became LF; a lone CR is kept, and anything past
    // the limit is ignored.
    while (bytes.size() < kTemplateBlockSize && in.get(c)) {
        if (c == '\r' && in.peek() == '\n') continue;
        bytes.push_back(static_cast<uint8_t>(c));
    }
    // End of file is a normal stop; only a read error fails the whole file.
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

// Lays out the dialog in dialog units. chooseFile starts as the file dialog above, and tests can
// swap it before OnLoadFromFile.
CReceiptDlg::CReceiptDlg(QWidget* parent, const PrinterLibrary& library)
    : QDialog(parent),
      chooseFile(ChooseReceiptFile),
      library_(library),
      edit_(new QPlainTextEdit(this)) {
    setObjectName("id206");
    setWindowTitle("Change Receipt");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 266, 223).size());
    (new QGroupBox("Receipt", this))->setGeometry(du.Rect(7, 4, 182, 212));
    edit_->setObjectName("id204");
    edit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setGeometry(du.Rect(14, 15, 168, 194));
    struct Button {
        int id;
        const char* text;
        int top;
        void (CReceiptDlg::*action)();
    };
    // Each entry binds a button id to a member. OnInitDialog disables these same ids after a
    // refused login, so a new button that needs permission must be added to that list too.
    const Button buttons[] = {{1, "Save and Exit", 8, &CReceiptDlg::OnSaveAndExit},
                              {215, "Load default", 52, &CReceiptDlg::OnLoadDefault},
                              {216, "Load compact", 70, &CReceiptDlg::OnLoadCompact},
                              {217, "Load from file", 88, &CReceiptDlg::OnLoadFromFile},
                              {218, "Print Test", 116, &CReceiptDlg::OnPrintTest},
                              {219, "Report >>>", 202, &CReceiptDlg::OnReports}};
    for (const Button& b : buttons)
        MakeButton(this, b.id, b.text, du.Rect(195, b.top, 64, 14),
                   [this, action = b.action] { (this->*action)(); });
    // Exit (2) is not in OnInitDialog's disable list, so a refused user can still close the
    // dialog.
    MakeButton(this, 2, "Exit", du.Rect(195, 26, 64, 14), [this] { reject(); });
}

// OnInitDialog runs before exec, so the caption, login and scheduled load are in place when the
// dialog shows; the exec result maps to IDOK or IDCANCEL.
int CReceiptDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CReceiptDlg::OnInitDialog() {
    char caption[128];
    // The address prints as four hexadecimal digits; for example, 26 shows as 001A.
    std::snprintf(caption, sizeof caption, "Receipt for %s with address %4.4X.", library_.family,
                  static_cast<unsigned>(address));
    setWindowTitle(QString::fromStdString(caption));
    const bool permitted = controls::LoginForSettings(this);
    if (!permitted) {
        edit_->setEnabled(false);
        for (int id : {1, 215, 216, 217, 218, 219})
            controls::DialogChild<QPushButton>(*this, id)->setEnabled(false);
    }
    // The callback follows the block's open state, so the edit becomes writable only once
    // template_ is open.
    template_.Attach([this](bool open) { edit_->setReadOnly(!open); });
    template_.SetEditPermission(permitted);
    edit_->setPlainText("Wait...");
    // The timer fires only after exec has started, so the dialog is already visible with "Wait..."
    // while the module is read.
    QTimer::singleShot(200, this, [this] { Load(); });
}

void CReceiptDlg::Load() {
    // Set even when the read fails, so LoadRan tells only that the load was tried.
    loadRan_ = true;
    ComPtr<IEngineLink> link = ConnectServer(serverName);
    if (!link) {
        edit_->setPlainText("Server Error");
        return;
    }
    std::vector<uint8_t> receipt(kTemplateBlockSize);
    // On a failed read the block is not marked read, so the edit stays read-only and Save and Exit
    // writes nothing.
    if (ReadModuleMemory(link.Get(), static_cast<uint16_t>(address), kReceiptTemplate,
                         receipt.data(), receipt.size()) != MODULE_OK)
        return;  // "Wait..." stays
    // The last byte is forced to zero so the shown template ends inside the block, just as one
    // written back by TextToModule does.
    receipt.back() = 0;
    ShowModuleForm(receipt);
    template_.MarkRead();
}

void CReceiptDlg::ShowModuleForm(const std::vector<uint8_t>& bytes) {
    // Receipt codes drop a 0xFF that comes before 0x00 or 0xFF, so those pairs do not show as
    // field codes.
    edit_->setPlainText(EditTextOf(ModuleToText(bytes.data(), bytes.size(), FieldCodes::Receipt)));
}

std::optional<std::string> CReceiptDlg::Text() {
    // The module's 1023 bytes are counted once converted, not in characters
    // here: a line end is two of them, a field code three.
    auto text = TextFormOf(EditText(*edit_));
    // After a refusal, callers stop without writing or printing.
    if (!text) RefuseText();
    return text;
}

void CReceiptDlg::OnSaveAndExit() {
    // Without an open block nothing is written, yet the dialog is still accepted.
    if (template_.MayWrite()) {
        const auto text = Text();
        if (!text) return;  // the dialog stays open with the text
        const std::vector<uint8_t> receipt = TextToModule(*text, kTemplateBlockSize);
        ComPtr<IEngineLink> link = ConnectServer(serverName);
        if (!link || WriteModuleMemory(link.Get(), static_cast<uint16_t>(address), kReceiptTemplate,
                                       receipt.data(), receipt.size()) != MODULE_OK)
            ServerError();
    }
    accept();
}

void CReceiptDlg::ShowBuiltIn(const std::vector<uint8_t>& templ) {
    try {
        support::CExtFormat format;
        // The format's "BR" string is set to the brand's product group name before the template is
        // formatted for display.
        format.SetString("BR", BrandGetProductGroupName());
        const std::string text = format.Format(std::string(templ.begin(), templ.end()));
        ShowModuleForm(std::vector<uint8_t>(text.begin(), text.end()));
        template_.MarkReplaced();
    } catch (const support::MsgError& e) {
        platform::PlatformLog('*', "%s: f[LoadTemplate] e[%s]", library_.name, e.c_str());
        platform::MessageBox(e.Text(), "Error");
    }
}

void CReceiptDlg::OnLoadDefault() {
    ShowBuiltIn(DefaultReceipt());
}

void CReceiptDlg::OnLoadCompact() {
    ShowBuiltIn(CompactReceipt());
}

void CReceiptDlg::OnLoadFromFile() {
    const std::string folder = platform::ExecutableDir();
    const std::string path = chooseFile(this, folder);
    if (!path.empty()) {
        if (const auto bytes = ReadTemplateFile(path)) {
            ShowModuleForm(*bytes);
            template_.MarkReplaced();
        } else {
            platform::MessageBox("Could not read " + path, "Error");
        }
    }
    // Afterwards the working directory is set to the executable's folder, whether or not a file
    // was chosen; a failure is only logged.
    if (::chdir(folder.c_str()) != 0)
        platform::PlatformLog('*', "%s: f[LoadFromFile] t[Could not return to %s]", library_.name,
                              folder.c_str());
}

void CReceiptDlg::OnPrintTest() {
    auto text = Text();
    if (!text) return;
    // Replacing "@" keeps TextToModule from turning "@01" into a 0xFF code, so the printout shows
    // "_01".
    std::replace(text->begin(), text->end(), '@', '_');  // field codes print as written
    const std::vector<uint8_t> receipt = TextToModule(*text, kTemplateBlockSize);
    // The template ends at its first zero. TextToModule zero-fills, and it zeroes the last byte of
    // a full text, so length is at most 1023.
    const size_t length =
        static_cast<size_t>(std::find(receipt.begin(), receipt.end(), 0) - receipt.begin());
    ComPtr<IEngineLink> link = ConnectServer(serverName);
    if (!link) {
        ServerError();
        return;
    }
    // Each command carries the bytes from at onward. A failure drops the link, reports the error
    // and stops, and any pieces already sent stay sent.
    for (size_t at = 0; at < length; at += kPrintPiece) {
        uint8_t reply[kReplyBufferSize];
        if (SendBusCommand24(link.Get(), static_cast<uint16_t>(address), CMD_PRINT.selector,
                             CMD_PRINT.command, receipt.data() + at, reply) != MODULE_OK) {
            link.Reset();
            ServerError();
            return;
        }
    }
    platform::MessageBox("Test print have been sent!", "INFO");
}

void CReceiptDlg::OnReports() {
    // The reports dialog takes this module's address and server. Its result is ignored, and this
    // dialog stays open behind it.
    CReportsDlg reports(this, library_);
    reports.address = address;
    reports.serverName = serverName;
    reports.DoModal();
}

}  // namespace qa
