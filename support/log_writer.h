#pragma once

#include <cstdarg>
#include <ostream>
#include <string>
#include <string_view>

// The log writer. Each program and each plug-in links its own copy of the
// support library and so has its own log file, flags, line limit and lock.
//
// Record: "%Y-%m-%d %H:%M:%S-c-text\n" in local time. Categories '.' and '*'
// are always written; lower-case letters only when the flags enable them;
// every other character unless the flags disable it. The file is cut back to
// its last `maxLines` lines when set up and, once ten or more lines have been
// passed since the last cut, at the next line whose category is not
// lower-case. Nothing is reported to the caller: a record that cannot be
// written is dropped.

namespace support {

constexpr unsigned kDefaultLogMaxLines = 50;

// Stores the log file name, the line limit and the flags (blanks removed);
// letters after '+' (or before any sign) join the enabled set, letters after
// '-' the disabled set; both sets only grow. Then cuts the file.
void SetLogParams(std::string_view fileName, unsigned maxLines, std::string_view flags);

// Reads [Log] FileName, MaxLines (default "50", atoi) and Flags from the INI
// file; a null path means this module's own INI file (GetModuleIniPath).
void LogInitFromIni(const char* iniPath = nullptr);

// Keeps only the last `maxLines` lines of the file; a file that does not
// exist or cannot be opened is left alone.
void TruncateLogFile(std::string_view fileName, unsigned maxLines);

bool IsLogFlagEnabled(char category);

// printf into a new string, as the log lines are formatted (for texts that
// are both logged and used, such as a statement shown with its values).
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Category 0 is written as '.'.
void LogWrite(char category, std::string_view text) noexcept;

// What became of a line: in the file; left out by the flags; no file set; or the file
// could not be opened or written (then the line is lost, unless its writer tells it
// elsewhere).
enum class LogLineFate { kWritten, kFiltered, kNoFile, kNotWritten };

// LogWrite, telling what became of the line.
LogLineFate LogWriteFate(char category, std::string_view text) noexcept;

void LogPrintf(char category, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
void LogVPrintf(char category, const char* format, va_list args) noexcept __attribute__((format(printf, 2, 0)));

// For time-critical threads: formats at once and hands the line to this
// module's log thread (lowest priority), which writes the lines in the order
// of the calls. Queued lines are written before the module unloads.
void LogPrintfAsync(char category, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// Waits until every line queued by LogPrintfAsync so far is in the file.
void LogFlushAsync();

// "OS: %s" with GetOsDescription(), category '.'.
void LogOsVersion();

// "%s is loaded at [0x%8.8X] v[%s] logflags[%s] maxlines[%d]" for this
// module, then LogOsVersion(). Plug-ins call it after LogInitFromIni.
void LogLoaded();

// "%s is unloaded" for this module, after the queued asynchronous lines.
void LogUnloaded();

// An object that can write a textual dump of itself.
class CDumpable {
public:
    virtual ~CDumpable() = default;
    virtual void Dump(std::ostream& dc) const = 0;
};

// Logs "<label> <dump>" asynchronously with category 'D'.
void LogDumpObject(const char* label, const CDumpable& object);

// Makes this module's log writer the platform layer's log hook, so that the
// platform library's reports land in this log. For programs: the hook is
// removed again when this module unloads.
void InstallPlatformLogHook();

// The current settings of this module's log writer (for the loaded line and tests).
struct LogSettings {
    std::string fileName;
    unsigned maxLines = 0;
    std::string flags;
    std::string enabled;
    std::string disabled;
};
LogSettings GetLogSettings();

}  // namespace support
