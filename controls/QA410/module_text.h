// Texts between the module's bytes (Windows-1252) and the dialogs' widgets
// (Qt, UTF-8), and the template text form as a multi-line edit shows it.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace qa {

QString FromModuleBytes(std::string_view bytes);
// Nothing when the text holds a character outside Windows-1252.
std::optional<std::string> ToModuleBytes(const QString& text);

// Text form (lines ending CR LF) as an edit holds it, and back.
QString EditTextOf(std::string_view textForm);
std::optional<std::string> TextFormOf(const QString& editText);

// Tells the user that a text cannot be stored in the module as it is.
void RefuseText();

}  // namespace qa
