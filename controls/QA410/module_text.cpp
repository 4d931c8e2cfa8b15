/*
 * Converts module text between Windows-1252 bytes and QString. It also converts between the
 * module's CR LF text form and the text a multi-line edit holds, keeping lone CR bytes visible as
 * kLoneCrMark.
 */
#include "controls/QA410/module_text.h"

#include <QPlainTextEdit>
#include <QTextDocument>

#include "controls/framework/module_code_page.h"
#include "platform/archive/text_codec.h"

namespace qa {

QString FromModuleBytes(std::string_view bytes) {
    return QString::fromStdString(platform::detail::Cp1252ToUtf8(bytes));
}

std::optional<std::string> ToModuleBytes(const QString& text) {
    return controls::ModuleTextBytes(text, controls::CodePage::Windows1252);
}

QString EditTextOf(std::string_view textForm) {
    std::string lines;
    for (size_t i = 0; i < textForm.size(); ++i) {
        // Only a CR followed by LF is dropped: "A\r\nB\rC" becomes "A\nB", the mark, then "C".
        if (textForm[i] == '\r' && i + 1 < textForm.size() && textForm[i + 1] == '\n') continue;
        lines += textForm[i];
    }
    QString text = FromModuleBytes(lines);
    text.replace(QChar(u'\r'), kLoneCrMark);
    return text;
}

std::optional<std::string> TextFormOf(const QString& editText) {
    QString lines = editText;
    // Marks go back to CR before conversion, so they are never refused as non-Windows-1252
    // characters.
    lines.replace(kLoneCrMark, QChar(u'\r'));
    const auto bytes = ToModuleBytes(lines);
    if (!bytes) return std::nullopt;
    std::string text;
    for (char c : *bytes) {
        // Every LF gets a CR before it, so "A\nB" becomes "A\r\nB". A CR from a mark stays alone.
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

QString EditText(const QPlainTextEdit& edit) {
    // toRawText keeps Qt's paragraph and line separators, which are mapped to '\n' here.
    QString text = edit.document()->toRawText();
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
    return text;
}

void RefuseText() {
    controls::RefuseModuleText(controls::CodePage::Windows1252, "printer module");
}

}  // namespace qa
