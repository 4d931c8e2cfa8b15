/*
 * A plain-text editor for a module program. It converts the module's text on load and back when
 * read, and takes back any edit that would push the saved text past kProgramMaxBytes. It checks
 * characters and length before a save, and reverting_ keeps its own setPlainText calls from being
 * judged as user edits.
 */
#include "controls/framework/program_edit.h"

#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>

#include "controls/framework/module_code_page.h"
#include "controls/framework/module_program.h"
#include "platform/ui/message_box.h"

namespace controls {

CProgramEdit::CProgramEdit(QWidget* parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] { OnChanged(); });
}

QString CProgramEdit::Text() const {
    // toRawText keeps Qt's paragraph separators where a line break was typed; they become '\n' so
    // that lengths and conversions see plain breaks.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    text.replace(QChar::LineSeparator, QChar('\n'));
    return text;
}

void CProgramEdit::SetProgram(const std::string& moduleText) {
    // Guarded so a loaded program is never taken back as too long; it becomes lastText_, the
    // baseline later edits are measured against.
    reverting_ = true;
    setPlainText(ProgramEditText(moduleText));
    reverting_ = false;
    lastText_ = Text();
}

std::string CProgramEdit::Program() const {
    return ProgramModuleText(Text());
}

bool CProgramEdit::Fits(const char* caption) {
    // The module keeps single bytes: another character would reach it as '?'.
    if (!ModuleTextsFit({{"PLC Code", this, Text()}}, CodePage::Latin1, "module")) return false;
    const size_t length = Program().size();
    // The length counts each line break as two bytes, CR LF.
    if (length <= kProgramMaxBytes) return true;
    char text[96];
    std::snprintf(text, sizeof text, "The PLC code holds %zu characters; at most %zu fit.", length,
                  kProgramMaxBytes);
    platform::MessageBox(text, caption, platform::MB_OK);
    setFocus();  // where the user shortens it
    return false;
}

void CProgramEdit::OnChanged() {
    if (reverting_) return;
    const QString now = Text();
    const size_t length = ProgramModuleText(now).size();
    // A change is kept if the result fits or is no longer than before, so an over-long loaded
    // program can still be shortened.
    if (length <= kProgramMaxBytes || length <= ProgramModuleText(lastText_).size()) {
        lastText_ = now;
        return;
    }
    // Puts the cursor back where the rejected insertion began: 20 characters pasted at 30 leave it
    // at 50, and 50 - 20 = 30. The clamp keeps it inside the restored text.
    const auto position = textCursor().position() - (now.size() - lastText_.size());
    reverting_ = true;
    setPlainText(lastText_);
    reverting_ = false;
    QTextCursor cursor = textCursor();
    cursor.setPosition(static_cast<int>(std::clamp<qsizetype>(position, 0, lastText_.size())));
    setTextCursor(cursor);
}

}  // namespace controls
