/*
 * Edits the printer module's report templates, one edit per entry of kReportFields, each showing
 * the bytes at that field's offset in the block at kReportTemplates. OnInitDialog schedules Load,
 * which reads the whole block and marks it read. Load default fills every edit from the built-in
 * templates and marks the block replaced. Save and Exit rebuilds the block from the edits with
 * Block and writes it back whole, but only when block_ allows it.
 */
#include "controls/QA410/reports_dlg.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "controls/QA410/dialog_support.h"
#include "controls/QA410/module_text.h"
#include "controls/QA410/printer_memory.h"
#include "controls/QA410/template_defaults.h"
#include "controls/QA410/template_text.h"
#include "controls/framework/dialog_controls.h"
#include "engineclient/module_requests.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace qa {
namespace {

// The box without a caption of its own: the program's name stands there.
void ReportError(const char* text) {
    platform::MessageBox(text, QCoreApplication::applicationName().toStdString());
}

}  // namespace

CReportsDlg::CReportsDlg(QWidget* parent, const PrinterLibrary& library)
    : QDialog(parent), library_(library) {
    setObjectName("id207");
    setWindowTitle("Reports");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 270, 316).size());
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto group = [&](const char* title, QRect where) {
        (new QGroupBox(title, this))->setGeometry(where);
    };
    auto label = [&](const char* text, QRect where) {
        (new QLabel(text, this))->setGeometry(where);
    };
    // Each edit is named "id" plus its id so that Edit can find it; these ids must match the
    // editId values in kReportFields.
    auto edit = [&](int id, QRect where) {
        auto* e = new QPlainTextEdit(this);
        e->setObjectName(QString("id%1").arg(id));
        e->setFont(fixed);
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        e->setGeometry(where);
    };
    group("Main Report", du.Rect(7, 4, 256, 282));
    group("Report Header (All)", du.Rect(14, 14, 242, 50));
    edit(219, du.Rect(20, 24, 230, 35));
    group("Report Subheader", du.Rect(14, 67, 242, 84));
    const struct {
        const char* name;
        const char* line;
        int id;
    } subheaders[] = {{"JobNo", "(TransLine)", 221},
                      {"EmpNo", "(TransLine)", 222},
                      {"TransNo", "(TransLine)", 223},
                      {"Tank", "(TankLine)", 224}};
    for (int i = 0; i < 4; ++i) {
        // Rows are 18 units apart, so the fourth row (Tank) starts at 77 + 54 = 131.
        const int top = 77 + 18 * i;
        label(subheaders[i].name, du.Rect(20, top, 44, 8));
        // The second label names the format line in the Formats group that goes with this
        // subheader.
        label(subheaders[i].line, du.Rect(20, top + 8, 44, 8));
        edit(subheaders[i].id, du.Rect(68, top, 182, 16));
    }
    group("Formats", du.Rect(14, 154, 242, 62));
    label("TransLine", du.Rect(20, 166, 44, 8));
    edit(225, du.Rect(68, 164, 182, 23));
    label("TankLine", du.Rect(20, 191, 44, 8));
    edit(226, du.Rect(68, 189, 182, 23));
    group("Report Foot (All)", du.Rect(14, 219, 242, 62));
    edit(220, du.Rect(20, 229, 230, 47));
    MakeButton(this, 1, "Save and Exit", du.Rect(7, 294, 60, 14), [this] { OnSaveAndExit(); });
    MakeButton(this, 215, "Load default", du.Rect(105, 294, 60, 14), [this] { OnLoadDefault(); });
    MakeButton(this, 2, "Exit", du.Rect(203, 294, 60, 14), [this] { reject(); });
}

QPlainTextEdit* CReportsDlg::Edit(int id) const {
    return controls::DialogChild<QPlainTextEdit>(*this, id);
}

int CReportsDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CReportsDlg::OnInitDialog() {
    char caption[128];
    std::snprintf(caption, sizeof caption, "Reports for %s with address %4.4X.", library_.family,
                  static_cast<unsigned>(address));
    setWindowTitle(QString::fromStdString(caption));
    // All field edits follow the block's open state together, because the block is written only
    // whole.
    block_.Attach([this](bool open) {
        for (const ReportFieldPlace& f : kReportFields) Edit(f.editId)->setReadOnly(!open);
    });
    // Only a login that was accepted opens the way here, through the receipt editor.
    block_.SetEditPermission(true);
    // Only the header edit shows "Wait..."; the others stay empty until the load.
    Edit(219)->setPlainText("Wait...");
    QTimer::singleShot(100, this, [this] { Load(); });
}

void CReportsDlg::Load() {
    loadRan_ = true;
    ComPtr<IEngineLink> link = ConnectServer(serverName);
    // Without a link the load stops silently, and the edits keep their text and stay read-only
    // because the block was never marked read.
    if (!link) return;
    std::vector<uint8_t> block(kTemplateBlockSize);
    if (ReadModuleMemory(link.Get(), static_cast<uint16_t>(address), kReportTemplates, block.data(),
                         block.size()) != MODULE_OK) {
        ReportError("Server Error");
        return;
    }
    // Each field is read only up to its size or its first zero; report codes keep every 0xFF pair
    // visible.
    for (const ReportFieldPlace& f : kReportFields)
        Edit(f.editId)->setPlainText(
            EditTextOf(ModuleToText(block.data() + f.offset, f.size, FieldCodes::Report)));
    block_.MarkRead();
}

void CReportsDlg::OnLoadDefault() {
    for (const ReportFieldPlace& f : kReportFields) {
        // The transaction line comes from the library, so its default differs between the two
        // libraries.
        const std::vector<uint8_t> templ = DefaultReportField(library_, f.field);
        Edit(f.editId)->setPlainText(
            EditTextOf(ModuleToText(templ.data(), templ.size(), FieldCodes::Report)));
    }
    block_.MarkReplaced();
}

std::optional<std::vector<uint8_t>> CReportsDlg::Block() {
    std::vector<uint8_t> block(kTemplateBlockSize, 0);  // 320 to 511 stay zeros
    for (const ReportFieldPlace& f : kReportFields) {
        // Cut in the module's bytes, not in characters: a line end is two of
        // them, a field code three.
        const auto text = TextFormOf(EditText(*Edit(f.editId)));
        if (!text) {
            RefuseText();
            return std::nullopt;
        }
        // TextToModule cuts the text to the field's size and zeroes the last byte when full: 200
        // plain characters of header text become 127 bytes and a zero.
        const std::vector<uint8_t> field = TextToModule(*text, f.size);
        std::copy(field.begin(), field.end(), block.begin() + f.offset);
    }
    return block;
}

void CReportsDlg::OnSaveAndExit() {
    // Without an open block nothing is written, and the dialog still closes.
    if (block_.MayWrite()) {
        const auto block = Block();
        if (!block) return;  // the dialog stays open with the texts
        ComPtr<IEngineLink> link = ConnectServer(serverName);
        // Without an engine the user hears it too: the edits would be lost unnoticed.
        if (!link || WriteModuleMemory(link.Get(), static_cast<uint16_t>(address), kReportTemplates,
                                       block->data(), block->size()) != MODULE_OK)
            ReportError("ServerError");
    }
    // This is also reached after a failed write, so the dialog closes once the error box is
    // dismissed.
    accept();
}

}  // namespace qa
