// The settings the service reads once when it starts, from its own INI file,
// normalised as the service has always done, and the start-up lines that
// report them.
#pragma once

#include <string>
#include <vector>

#include "engineclient/module_wait.h"
#include "platform/text/ascii.h"

namespace hubro {

// The module waits 3 s for an answer: a limit and its last whole second stay under it.
inline constexpr int kDefaultStoreTimeLimitMs = 1500;
inline constexpr int kMinStoreTimeLimitMs = 500;
inline constexpr int kMaxStoreTimeLimitMs = 60000;
// How long a module waits for its answer before it sends the same frame again:
// the installation's [Net] ModuleWait, which the engine reads as well.
using engineclient::kDefaultModuleWaitMs;
using engineclient::kMaxModuleWaitMs;
using engineclient::kMinModuleWaitMs;

struct CHubroSettings {
    // [Service]
    std::string splitChar;         // split text between work order and line; "" no split
    std::string enforceSplitChar;  // "1": a job text without the split text is refused
    std::string validationType;    // "1" or "2"
    std::string printCsScNotZero;  // printer start code, "NOPRINT", or "0" (not active)
    std::string printCsCancel;     // printer end code; "0" whenever the start code is
    int pmPrintRetries = 0;        // repeats of a failed printer-module send, >= 0
    int pmPrintRetryDelay = 1;     // seconds before each repeat, >= 1
    // [JobValidation]
    std::string disableMultipleReelsOnOk;
    std::string disableMultipleReelsOnReorder;
    std::string checkDepleted;
    std::string checkPartNo;
    // [ForwardTransaction]
    std::string updateJobTable;
    std::string deleteOnDepletion;
    std::string transNoVerification;
    // How long a module's request may be handled inside the callback, arrival to answer,
    // database waits included (ms; StoreTimeLimit).
    int storeTimeLimitMs = kDefaultStoreTimeLimitMs;
    // How long a module waits for an answer before it sends again (ms; [Net]
    // ModuleWait of the system INI file): what tells the module's repeat of a
    // record from a second dispense.
    int moduleWaitMs = kDefaultModuleWaitMs;
    // That value and whence, as the start-up log says it.
    std::string moduleWaitUsed = engineclient::ModuleWaitUsedText({});
    // Values that were not taken, for the start-up log; empty when none.
    std::vector<std::string> rejected;
};

// Every setting is read with room for 255 characters; a missing file or key
// gives the default. The module's wait comes from the system INI file.
CHubroSettings ReadHubroSettings(const std::string& iniFile, const std::string& systemIni = "");

using platform::AtoiValue;

// The start-up lines, one per setting group, in the order they are read.
std::vector<std::string> SettingsLogLines(const CHubroSettings& settings);

}  // namespace hubro
