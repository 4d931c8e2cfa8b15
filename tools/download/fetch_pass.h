// One download pass of the transaction download tool (FetchTransactionsToFile)
// and the state the dialog keeps between passes: the module's identification
// and user list, the last four lines written. Every line of the module's store
// not yet written goes to the output file, formatted by [DB] Format; [DB]
// LastRecord moves after each line is on disk. A line whose write, sync or
// LastRecord failed is cut from the file again: each record's line is in it
// whole and once, or not at all. The pass runs on the caller's
// thread (the dialog's) and touches the view only through IFetchView.
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <string>

#include "engineclient/engine_link.h"
#include "services/docking/qa_module.h"
#include "tools/download/fetch_view.h"

namespace download {

// fdatasync; a device that keeps nothing (EINVAL) counts as done.
bool SyncToDisk(int fd);

struct CFetchPassOptions {
    std::string iniPath;         // the tool's own INI file
    std::string connectionText;  // the system database (look-ups only)
    // The engine on this PC; tests give their own.
    std::function<ComPtr<IEngineLink>()> connect = [] { return ConnectEngine(); };
    // The PC's clock, for the timer's texts and a record without a time.
    std::function<time_t()> now = [] { return std::time(nullptr); };
    // Puts a line written to the output file on disk; false when it could
    // not. Tests give one that fails.
    std::function<bool(int fd)> syncFile = SyncToDisk;
};

class CFetchPass {
public:
    CFetchPass(CFetchPassOptions options, IFetchView& view);

    // The dialog's opening: its first texts, the module's address from
    // [DB] Address, the timer.
    void Open();
    // FetchTransactionsToFile. Never throws.
    void Run();
    // At opening and after every pass: 1008 now, and timer 0 with [DB] Time
    // minutes (1009 then), or "NoTimer".
    void SetTimer();

    const docking::CQaModuleState& Module() const { return module_; }

private:
    void Fetch(IEngineLink* engine);
    void Identify(IEngineLink* engine);
    // The stored number to go on from, after a resynchronisation when needed.
    uint32_t Resynchronise(uint32_t first);
    void Download(IEngineLink* engine, int fd, const std::string& fileName, uint32_t start,
                  uint32_t last);
    void Downloading(uint32_t n);
    void Activity(const std::string& text);
    void AddLine(const std::string& line);
    [[noreturn]] void ThrowLastRecordFailure(uint32_t n) const;

    CFetchPassOptions options_;
    IFetchView& view_;
    docking::CQaModuleState module_;
    std::array<std::string, 4> lines_;
};

}  // namespace download
