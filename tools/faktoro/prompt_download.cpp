/*
 * Downloads a model's language prompts into module memory. LoadPrompts reads ID and prompt pairs
 * from the model's table in the language file through ODBC. DownloadLanguage turns each ID into a
 * memory address with PromptAddress and each text into a 16-byte Windows-1252 record with
 * PromptRecord, then writes them in order with WritePrompt while drawing a progress bar. Any
 * failed prompt restarts the whole pass after Enter. DownloadHostPrompts only prints a lead-in and
 * calls DownloadLanguage.
 */
#include "tools/faktoro/prompt_download.h"

#include <optional>

#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/archive/text_codec.h"
#include "platform/odbc/connection.h"
#include "platform/odbc/language_file.h"
#include "platform/sync/named_mutex.h"
#include "platform/text/ascii.h"
#include "tools/faktoro/procedure.h"

namespace faktoro {
namespace {

// kPromptLength is the record length in bytes; kBarWidth is the progress bar's width in
// characters.
constexpr size_t kPromptLength = 16;
constexpr int kBarWidth = 20;

// One prompt: the read selects the block, the write fills it. Both under the
// PC-wide module memory lock, so another program's transfer cannot select a
// block between them.
bool WritePrompt(IEngineLink* engine, uint16_t module, uint32_t memoryAddress,
                 const std::string& record) {
    // The lock lives until the function returns, so it covers both commands. If it cannot be
    // taken, false is returned and DownloadLanguage treats the prompt as not written.
    platform::NamedMutex mutex(kModuleMemoryMutex);
    platform::NamedMutexLock lock(mutex);
    if (!lock) return false;
    // Both commands share this buffer. Only their status is checked, never the reply bytes.
    uint8_t reply[kReplyBufferSize] = {};
    if (SendBusCommand(engine, module, CMD_READ_MEMORY.selector, CMD_READ_MEMORY.command,
                       memoryAddress, reply) != MODULE_OK)
        return false;
    return SendBusCommand24(engine, module, CMD_WRITE_MEMORY.selector, CMD_WRITE_MEMORY.command,
                            reinterpret_cast<const uint8_t*>(record.data()), reply) == MODULE_OK;
}

}  // namespace

uint32_t PromptAddress(const std::string& id) {
    // Trace: " 1A2F" gives 0x1A2F, and "0x10" stops at 'x' and gives 0. Each digit shifts the
    // value left by 4, so an ID longer than eight digits keeps only its last eight.
    size_t i = 0;
    while (i < id.size() && (id[i] == ' ' || id[i] == '\t')) ++i;
    uint32_t value = 0;
    for (; i < id.size(); ++i) {
        const int digit = platform::HexDigitValue(id[i]);
        if (digit < 0) break;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

std::string PromptRecord(const std::string& text) {
    std::string record = platform::detail::Utf8ToCp1252Lossy(text);
    // The conversion runs before the cut, so the 16 counted are Windows-1252 bytes. "Fuel" becomes
    // "Fuel" followed by twelve blanks.
    record.resize(kPromptLength, ' ');
    return record;
}

int LoadPrompts(ToolContext& tool, const std::string& model, const std::string& language,
                std::vector<std::string>& list) {
    // Cleared first so that a failed open leaves the list empty.
    list.clear();
    // The driver would create a file that is not there; only a regular file is opened.
    const std::string path = tool.LanguageFile();
    if (path.empty()) {
        Printf(tool.console, "Can not open ODBC 'lang.lan'\n");
        return 0;
    }
    // Held in an optional so that Open runs inside the try, where the DbError handler also catches
    // its failure.
    std::optional<platform::odbc::Connection> db;
    try {
        db.emplace(platform::odbc::LanguageFile(path).Open());
        const std::string& t = model;
        platform::odbc::ResultSet rows =
            db->Query("SELECT " + t + ".ID AS ID," + t + "." + language + " AS Prompt FROM " + t);
        while (rows.Next()) {
            std::string id = rows.Get("ID");
            std::string prompt = rows.Get("Prompt");
            list.push_back(std::move(id));
            list.push_back(std::move(prompt));
        }
    } catch (const platform::odbc::DbError& e) {
        Printf(tool.console, "%s\n", e.Text().c_str());
    }
    // Returns 1 whether or not a database error was caught.
    return 1;
}

void DownloadHostPrompts(CProcedure& p, IEngineLink* engine, const char* hostLine,
                         const char* table) {
    p.Print("%s  -> Downloading English for %s, wait ....\n  -> ", hostLine, p.Model().c_str());
    // A null table falls back to the procedure's model name.
    DownloadLanguage(p.Tool(), engine, p.Address(), table ? table : p.Model(), kPromptLanguage);
}

void DownloadLanguage(ToolContext& tool, IEngineLink* engine, uint16_t address,
                      const std::string& model, const std::string& language) {
    std::vector<std::string> list;
    // The result is ignored. An empty list gives zero rows, so the pass writes nothing and ends at
    // once.
    LoadPrompts(tool, model, language, list);
    const size_t rows = list.size() / 2;
    for (;;) {
        Printf(tool.console, "Programing %s at %4.4X to %s ", model.c_str(), address,
               language.c_str());
        bool written = true;
        for (size_t k = 0; k < rows && written; ++k) {
            written = WritePrompt(engine, address, PromptAddress(list[2 * k]),
                                  PromptRecord(list[2 * k + 1]));
            if (!written) break;
            // With 40 rows and k = 9, n = 20 * 10 / 40 = 5: five 'o's and fifteen blanks. Then 22
            // backspaces (the bar and its brackets) move the cursor back so the next bar
            // overwrites this one.
            const int n = static_cast<int>(kBarWidth * (k + 1) / rows);
            tool.console.Write("[" + std::string(static_cast<size_t>(n), 'o') +
                               std::string(static_cast<size_t>(kBarWidth - n), ' ') + "]" +
                               std::string(kBarWidth + 2, '\b'));
        }
        // After a failure the header line is printed again and writing restarts from row 0.
        if (written) break;
        Printf(tool.console, "%s", kRetryEnterPrompt);
        WaitForEnter(tool.console);
    }
    tool.console.Write("\n");
}

}  // namespace faktoro
