// The single-byte code pages in which modules keep their texts, and the
// refusal of a text that holds a character the module's page lacks: such a
// character would reach the module as '?' without a word, so the dialog
// says so and writes nothing, and the user can change the text.
#pragma once

#include <QString>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace controls {

enum class CodePage {
    Latin1,       // the character codes 0-255: PLC I/O, tank monitor, keypad and reel modules
    Windows1252,  // the printer modules
};

// The text as the module's bytes, one per character; nothing when a
// character is outside the page.
std::optional<std::string> ModuleTextBytes(const QString& text, CodePage page);

// Says, in a box captioned "Error", that the text (of the field named, when
// one is) holds a character `module` cannot store, and that nothing was
// written.
void RefuseModuleText(CodePage page, std::string_view module, std::string_view field = {});

// A text a dialog is about to write to a module, with the field it came from.
struct ModuleTextField {
    const char* name;
    QWidget* widget;
    QString text;
};

// True when every text fits the page; otherwise the first that does not is
// refused with its field named and focused, and false.
bool ModuleTextsFit(std::initializer_list<ModuleTextField> fields, CodePage page,
                    std::string_view module);

}  // namespace controls
