#pragma once

// Internal: the module-wide state of this copy of the log writer.

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "support/log_queue.h"
#include "support/log_writer.h"

namespace support::detail {

// Lines the asynchronous log holds before it drops and counts them: about a
// second of a noisy bus, a few megabytes of dumps at most.
constexpr size_t kLogQueueCapacity = 4096;

struct LogState {
    LogState();
    ~LogState();
    LogState(const LogState&) = delete;
    LogState& operator=(const LogState&) = delete;

    // Settings. The category filter reads the two sets as bits, without a
    // lock: a time-critical thread filters its lines too.
    std::mutex settingsMutex;
    LogSettings settings;
    std::atomic<uint64_t> enabledBits[4] = {};
    std::atomic<uint64_t> disabledBits[4] = {};

    // The log lock: serialises the records and the periodic cut.
    std::mutex logMutex;
    uint32_t lineCounter = 0;
    // The log that could not be opened and was told so on stderr.
    std::string unopenedLog;

    // The asynchronous log: one writer per module copy, started on first use.
    // The callers share no lock with the writer (see LogQueue); the worker
    // lock only starts and stops it.
    std::mutex workerMutex;
    std::jthread worker;
    std::atomic<bool> workerRunning{false};
    size_t queueCapacity = kLogQueueCapacity;
    std::unique_ptr<LogQueue> queue;  // made with the first worker, kept for the module's life
    std::atomic<uint32_t> wake{0};    // bumped at every hand-over; the writer sleeps on it
    // Lines taken from the queue and written (or found lost); flushes wait on it.
    std::atomic<uint64_t> written{0};
    std::mutex flushMutex;
    std::condition_variable flushed;
    std::atomic<bool> writerHeld{false};  // tests: the writer stops before its next line

    // Set when this copy installed the platform log hook, with the hook it replaced.
    bool hookInstalled = false;
    void (*previousHook)(char, const char*) = nullptr;

    // Stops the worker after it has written every queued line.
    void StopWorker();
    // Whether the category's bit is set in one of the two sets.
    static bool HasCategory(const std::atomic<uint64_t> (&bits)[4], char category);
    static void AddCategory(std::atomic<uint64_t> (&bits)[4], char category);
};

// Whether a record of this category ('.' for 0 already) passes the flags:
// '.' and '*' always do.
bool PassesFlags(char category);

// printf-style formatting into a text of any length.
std::string FormatLogText(const char* format, va_list args);

// This copy's state; null once the module is unloading.
LogState* State();

}  // namespace support::detail
