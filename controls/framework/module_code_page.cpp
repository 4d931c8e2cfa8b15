/*
 * Turns the texts a dialog is about to write into a module's single-byte text. When the module's
 * code page lacks a character, the text is refused with an "Error" box and the offending field
 * gets the focus. ModuleTextsFit puts each field through ModuleTextBytes and stops at the first
 * one that fails.
 */
#include "controls/framework/module_code_page.h"

#include <QWidget>

#include "platform/archive/text_codec.h"
#include "platform/ui/message_box.h"

namespace controls {

std::optional<std::string> ModuleTextBytes(const QString& text, CodePage page) {
    if (page == CodePage::Windows1252) return platform::detail::Utf8ToCp1252(text.toStdString());
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        // Latin-1 is exactly the codes 0-255, so any character above 0xFF has no byte. For
        // example, U+20AC gives nothing here.
        if (c.unicode() > 0xFF) return std::nullopt;
        bytes += static_cast<char>(c.unicode());
    }
    return bytes;
}

void RefuseModuleText(CodePage page, std::string_view module, std::string_view field) {
    std::string text = "The text";
    if (!field.empty()) text.append(" of \"").append(field).append("\"");
    text.append(" holds a character the ").append(module).append(" cannot store (only the ");
    text.append(page == CodePage::Windows1252 ? "Windows Latin-1" : "Latin-1");
    text.append(" characters can be stored). Nothing was written.");
    platform::MessageBox(text, "Error");
}

bool ModuleTextsFit(std::initializer_list<ModuleTextField> fields, CodePage page,
                    std::string_view module) {
    for (const ModuleTextField& field : fields) {
        // Only whether the text converts matters here; the bytes themselves are dropped, and the
        // first failing field ends the check.
        if (ModuleTextBytes(field.text, page)) continue;
        RefuseModuleText(page, module, field.name);
        if (field.widget) field.widget->setFocus();
        return false;
    }
    return true;
}

}  // namespace controls
