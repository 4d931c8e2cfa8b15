// Texts between the module's bytes (Windows-1252) and the dialogs' widgets
// (Qt, UTF-8), and the template text form as a multi-line edit shows it.
#pragma once

#include <QChar>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

class QPlainTextEdit;

namespace qa {

// A CR that ends no line (a printer control byte, as after ESC 'a') as the
// edits show it, the return symbol (no Windows-1252 character, so never
// typed for another byte): an edit would make the CR a line break, and a save
// turn it into the module's line end 0x0A.
inline constexpr QChar kLoneCrMark{0x23CE};

QString FromModuleBytes(std::string_view bytes);
// Nothing when the text holds a character outside Windows-1252.
std::optional<std::string> ToModuleBytes(const QString& text);

// Text form (lines ending CR LF) as an edit holds it (a lone CR as its mark),
// and back.
QString EditTextOf(std::string_view textForm);
std::optional<std::string> TextFormOf(const QString& editText);

// The text of a multi-line edit as it holds it: its line ends as '\n', and
// every other character as typed (its plain text would turn a no-break space
// into a blank).
QString EditText(const QPlainTextEdit& edit);

// Tells the user that a text cannot be stored in the module as it is.
void RefuseText();

}  // namespace qa
