#include "support/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/fs/fd_io.h"
#include "platform/fs/group_file.h"
#include "platform/fs/unique_fd.h"
#include "platform/ini/ini.h"
#include "platform/log/log_hook.h"
#include "support/file_version.h"
#include "support/log_state.h"
#include "support/log_testing.h"
#include "support/module_paths.h"
#include "support/os_version.h"

namespace support {
namespace detail {
namespace {

// 0: not built yet, 1: alive, 2: destroyed (module unloading).
std::atomic<int> g_phase{0};

}  // namespace

void LogHookToFile(char category, const char* text) { LogWrite(category, text ? text : ""); }

LogState::LogState() { g_phase.store(1, std::memory_order_release); }

LogState::~LogState() {
    StopWorker();
    // The hook must not point into a module that is going away.
    if (hookInstalled && platform::GetLogHook() == &LogHookToFile) platform::SetLogHook(previousHook);
    g_phase.store(2, std::memory_order_release);
}

bool LogState::HasCategory(const std::atomic<uint64_t> (&bits)[4], char category) {
    const auto c = static_cast<unsigned char>(category);
    return (bits[c / 64].load(std::memory_order_acquire) >> (c % 64) & 1) != 0;
}

void LogState::AddCategory(std::atomic<uint64_t> (&bits)[4], char category) {
    const auto c = static_cast<unsigned char>(category);
    bits[c / 64].fetch_or(uint64_t{1} << (c % 64), std::memory_order_release);
}

bool PassesFlags(char category) {
    return category == '.' || category == '*' || IsLogFlagEnabled(category);
}

std::string FormatLogText(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(size));
    return text;
}

LogState* State() {
    if (g_phase.load(std::memory_order_acquire) == 2) return nullptr;
    static LogState state;
    return g_phase.load(std::memory_order_acquire) == 1 ? &state : nullptr;
}

}  // namespace detail

namespace {

using detail::LogState;
using detail::State;

// Lower-case is decided as in the C locale, whatever locale the program sets.
bool IsLowerCategory(char c) { return c >= 'a' && c <= 'z'; }

// A new log is made readable and writable for the group whatever the umask: the desktop
// programs of every user of the system's group append to the one log their settings name
// (its folder's set-group-id bit gives it that group), and a log only its first user could
// write would drop every other user's lines.
platform::UniqueFd OpenLog(const std::string& fileName, int& error) {
    platform::UniqueFd fd(platform::OpenGroupFile(fileName, O_WRONLY | O_APPEND | O_CLOEXEC));
    error = errno;
    return fd;
}

// A log that cannot be opened is told once on stderr (where a desktop program's
// messages go), not at every line, and again after it was once written.
void TellUnopenedLog(LogState& s, const std::string& fileName, int error) {
    if (s.unopenedLog == fileName) return;
    s.unopenedLog = fileName;
    std::fprintf(stderr, "Log: cannot write %s: %s; its lines are lost\n", fileName.c_str(),
                 std::strerror(error));
}

// Whether the record is in the file (fileName is not empty).
bool AppendRecord(LogState& s, const std::string& fileName, char category, std::string_view text) {
    int error = 0;
    platform::UniqueFd fd = OpenLog(fileName, error);
    if (!fd.Valid()) {
        TellUnopenedLog(s, fileName, error);
        return false;
    }
    s.unopenedLog.clear();
    time_t now = std::time(nullptr);
    struct tm local {};
    char stamp[32] = "";
    if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string record;
    record.reserve(text.size() + 32);
    record += stamp;
    record += '-';
    record += category;
    record += '-';
    record += text;
    if (text.empty() || text.back() != '\n') record += '\n';
    // One write, so that lines of other writers never land inside this one.
    return platform::WriteAll(fd.Get(), record.data(), record.size());
}

}  // namespace

void SetLogParams(std::string_view fileName, unsigned maxLines, std::string_view flags) {
    LogState* s = State();
    if (!s) return;
    {
        std::lock_guard lock(s->settingsMutex);
        LogSettings& set = s->settings;
        set.fileName.assign(fileName);
        set.maxLines = maxLines;
        set.flags.clear();
        bool enable = true;
        for (char c : flags) {
            if (c == ' ') continue;
            set.flags += c;
            if (c == '+') enable = true;
            else if (c == '-') enable = false;
            else if (enable) {
                set.enabled += c;
                LogState::AddCategory(s->enabledBits, c);
            } else {
                set.disabled += c;
                LogState::AddCategory(s->disabledBits, c);
            }
        }
    }
    TruncateLogFile(fileName, maxLines);
}

void LogInitFromIni(const char* iniPath) {
    std::string path = iniPath ? std::string(iniPath) : GetModuleIniPath();
    // Room for a full path: a cut path would log to some other file.
    std::string fileName = platform::Ini::GetString("Log", "FileName", "", path, 4096);
    std::string maxLines = platform::Ini::GetString("Log", "MaxLines", "50", path, 32);
    std::string flags = platform::Ini::GetString("Log", "Flags", "", path, 32);
    SetLogParams(fileName, static_cast<unsigned>(std::atoi(maxLines.c_str())), flags);
}

void TruncateLogFile(std::string_view fileName, unsigned maxLines) {
    if (fileName.empty()) return;
    platform::UniqueFd fd(::open(std::string(fileName).c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.Valid()) return;
    std::string content;
    if (platform::ReadAll(fd.Get(), content)) {
        std::vector<std::string_view> lines;
        std::string_view rest(content);
        while (!rest.empty()) {
            size_t end = rest.find('\n');
            lines.push_back(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        if (lines.size() > maxLines) {
            std::string kept;
            for (size_t i = lines.size() - maxLines; i < lines.size(); ++i) {
                kept += lines[i];
                kept += '\n';
            }
            // Write the kept lines first and shorten after, so that a failure
            // leaves too much rather than nothing.
            if (platform::WriteAllAt(fd.Get(), kept.data(), kept.size(), 0)) {
                int rc = ::ftruncate(fd.Get(), static_cast<off_t>(kept.size()));
                (void)rc;
            }
        }
    }
}

bool IsLogFlagEnabled(char category) {
    LogState* s = State();
    if (!s) return false;
    if (IsLowerCategory(category)) return LogState::HasCategory(s->enabledBits, category);
    return !LogState::HasCategory(s->disabledBits, category);
}

void LogWrite(char category, std::string_view text) noexcept {
    LogWriteFate(category, text);
}

LogLineFate LogWriteFate(char category, std::string_view text) noexcept {
    try {
        if (category == 0) category = '.';
        if (!detail::PassesFlags(category)) return LogLineFate::kFiltered;
        LogState* s = State();
        if (!s) return LogLineFate::kNoFile;
        std::lock_guard lock(s->logMutex);
        std::string fileName;
        unsigned maxLines;
        {
            std::lock_guard settingsLock(s->settingsMutex);
            fileName = s->settings.fileName;
            maxLines = s->settings.maxLines;
        }
        const bool written = !fileName.empty() && AppendRecord(*s, fileName, category, text);
        uint32_t old = s->lineCounter++;
        if (old >= 10 && !IsLowerCategory(category)) {
            s->lineCounter = 0;
            TruncateLogFile(fileName, maxLines);
        }
        if (fileName.empty()) return LogLineFate::kNoFile;
        return written ? LogLineFate::kWritten : LogLineFate::kNotWritten;
    } catch (const std::exception&) {
        // Logging never fails its caller: the record is dropped.
    }
    return LogLineFate::kNotWritten;
}

void LogVPrintf(char category, const char* format, va_list args) noexcept {
    try {
        LogWrite(category, detail::FormatLogText(format, args));
    } catch (const std::exception&) {
        // No memory for the text: the record is dropped.
    }
}

std::string StringPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text;
    try {
        text = detail::FormatLogText(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return text;
}

void LogPrintf(char category, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    LogVPrintf(category, format, args);
    va_end(args);
}

void LogOsVersion() { LogPrintf('.', "OS: %s", GetOsDescription().c_str()); }

void LogLoaded() {
    std::string path = ThisModulePath();
    if (!path.empty()) {
        LogSettings set = GetLogSettings();
        LogPrintf('.', "%s is loaded at [0x%8.8lX] v[%s] logflags[%s] maxlines[%d]", path.c_str(),
                  static_cast<unsigned long>(ThisModuleBase()), GetFileVersionString(nullptr).c_str(),
                  set.flags.c_str(), static_cast<int>(set.maxLines));
    }
    LogOsVersion();
}

void LogUnloaded() {
    LogFlushAsync();
    std::string path = ThisModulePath();
    if (!path.empty()) LogPrintf('.', "%s is unloaded", path.c_str());
}

void InstallPlatformLogHook() {
    LogState* s = State();
    if (!s) return;
    platform::LogHook previous = platform::SetLogHook(&detail::LogHookToFile);
    if (previous != &detail::LogHookToFile) s->previousHook = previous;
    s->hookInstalled = true;
}

LogSettings GetLogSettings() {
    LogState* s = State();
    if (!s) return {};
    std::lock_guard lock(s->settingsMutex);
    return s->settings;
}

namespace testing {

void ResetLogState() {
    LogState* s = State();
    if (!s) return;
    SetLogQueueCapacity(detail::kLogQueueCapacity);  // writes the queued lines first
    std::lock_guard lock(s->logMutex);
    std::lock_guard settingsLock(s->settingsMutex);
    s->settings = LogSettings{};
    for (auto& bits : s->enabledBits) bits.store(0, std::memory_order_release);
    for (auto& bits : s->disabledBits) bits.store(0, std::memory_order_release);
    s->lineCounter = 0;
    s->unopenedLog.clear();
}

std::unique_lock<std::mutex> HoldLogLock() {
    LogState* s = State();
    if (!s) return {};
    return std::unique_lock<std::mutex>(s->logMutex);
}

}  // namespace testing
}  // namespace support
