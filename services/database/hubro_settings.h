// The settings the service reads once when it starts, from its own INI file,
// normalised as the service has always done, and the start-up lines that
// report them.
#pragma once

#include <string>
#include <vector>

#include "platform/text/ascii.h"

namespace hubro {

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
};

// Every setting is read with room for 255 characters; a missing file or key
// gives the default.
CHubroSettings ReadHubroSettings(const std::string& iniFile);

using platform::AtoiValue;

// The start-up lines, one per setting group, in the order they are read.
std::vector<std::string> SettingsLogLines(const CHubroSettings& settings);

}  // namespace hubro
