// The language prompt download: a model's prompts from its table in the
// language file, each written into the module's memory as a 16-byte record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engineclient/engine_link.h"
#include "tools/faktoro/tool_context.h"

namespace faktoro {

class CProcedure;

// The language every procedure downloads.
constexpr char kPromptLanguage[] = "English";

// Empties the list, then appends each row's ID and prompt text (converted to
// the bytes the module shows) in the order the file returns them. 0 when the
// language file cannot be opened ("Can not open ODBC 'lang.lan'" printed), 1
// otherwise; a database error prints its text and keeps the rows read so far.
// The table must be one of the tool's own model names.
int LoadPrompts(ToolContext& tool, const std::string& model, const std::string& language,
                std::vector<std::string>& list);

// Loads the model's prompts and writes each one into the module over the
// caller's connection, with a progress bar; a failed read or write asks for
// Enter and starts writing again from the first row. Returns only when every
// prompt was written.
void DownloadLanguage(ToolContext& tool, IEngineLink* engine, uint16_t address,
                      const std::string& model, const std::string& language);

// The lead-in most procedures print, then the download into the procedure's
// module: the host line, "  -> Downloading English for <model>, wait ....",
// "\n  -> ". The table is the model's own unless another is named.
void DownloadHostPrompts(CProcedure& procedure, IEngineLink* engine,
                         const char* hostLine = "Programing Host\n", const char* table = nullptr);

// An ID as the download reads it: leading blanks skipped, hexadecimal digits
// up to the first other character (none: 0), the low 32 bits kept.
uint32_t PromptAddress(const std::string& id);

// A prompt from the language file (UTF-8) as the module's 16 bytes:
// Windows-1252, '?' for what it cannot show, padded with blanks or cut.
std::string PromptRecord(const std::string& text);

}  // namespace faktoro
