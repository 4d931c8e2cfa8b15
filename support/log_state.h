#pragma once

// Internal: the module-wide state of this copy of the log writer.

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "support/log_writer.h"

namespace support::detail {

struct LogState {
    LogState();
    ~LogState();
    LogState(const LogState&) = delete;
    LogState& operator=(const LogState&) = delete;

    // Settings; read by the category filter without taking the log lock.
    std::mutex settingsMutex;
    LogSettings settings;

    // The log lock: serialises the records and the periodic cut.
    std::mutex logMutex;
    uint32_t lineCounter = 0;
    // The log that could not be opened and was told so on stderr.
    std::string unopenedLog;

    // The asynchronous log: one worker per module copy, started on first use.
    std::mutex queueMutex;
    std::condition_variable_any queueChanged;
    std::condition_variable_any queueDrained;
    std::deque<std::pair<char, std::string>> queue;
    size_t pending = 0;  // queued plus being written
    std::jthread worker;

    // Set when this copy installed the platform log hook, with the hook it replaced.
    bool hookInstalled = false;
    void (*previousHook)(char, const char*) = nullptr;

    // Stops the worker after it has written every queued line.
    void StopWorker();
};

// Whether a record of this category ('.' for 0 already) passes the flags:
// '.' and '*' always do.
bool PassesFlags(char category);

// printf-style formatting into a text of any length.
std::string FormatLogText(const char* format, va_list args);

// This copy's state; null once the module is unloading.
LogState* State();

}  // namespace support::detail
