#include <cstdarg>
#include <sstream>

#include "platform/sync/thread.h"
#include "support/log_state.h"
#include "support/log_writer.h"

namespace support {
namespace detail {

namespace {

// Writes the queued lines in the order of the calls, at the lowest priority,
// until stopped; a stop request is honoured only once the queue is empty.
void RunLogWorker(std::stop_token stop, LogState& s) {
    platform::LowerToIdle();
    std::unique_lock lock(s.queueMutex);
    for (;;) {
        s.queueChanged.wait(lock, stop, [&] { return !s.queue.empty(); });
        while (!s.queue.empty()) {
            std::pair<char, std::string> record = std::move(s.queue.front());
            s.queue.pop_front();
            lock.unlock();
            LogWrite(record.first, record.second);  // never throws
            lock.lock();
            if (--s.pending == 0) s.queueDrained.notify_all();
        }
        if (stop.stop_requested()) return;
    }
}

}  // namespace

void LogState::StopWorker() {
    std::jthread stopping;
    {
        std::lock_guard lock(queueMutex);
        stopping = std::move(worker);
    }
    if (stopping.joinable()) {
        stopping.request_stop();
        stopping.join();
    }
}

// Hands the line to the worker; writes it at once when no worker can be started.
void Enqueue(char category, std::string text) {
    LogState* s = State();
    if (!s) return;
    {
        std::lock_guard lock(s->queueMutex);
        try {
            if (!s->worker.joinable())
                s->worker = platform::StartThread("LogAsync", [s](std::stop_token stop) { RunLogWorker(stop, *s); });
            s->queue.emplace_back(category, std::move(text));
            ++s->pending;
            s->queueChanged.notify_one();
            return;
        } catch (const std::exception&) {
            // no thread or no memory: fall through to the synchronous write
        }
    }
    LogWrite(category, text);
}

}  // namespace detail

void LogPrintfAsync(char category, const char* format, ...) noexcept {
    if (!detail::PassesFlags(category == 0 ? '.' : category)) return;
    va_list args;
    va_start(args, format);
    try {
        std::string text = detail::FormatLogText(format, args);
        detail::Enqueue(category, std::move(text));
    } catch (const std::exception&) {
        // A line that cannot be had is dropped, as a line that cannot be written.
    }
    va_end(args);
}

void LogFlushAsync() {
    detail::LogState* s = detail::State();
    if (!s) return;
    std::unique_lock lock(s->queueMutex);
    s->queueDrained.wait(lock, [&] { return s->pending == 0; });
}

void LogDumpObject(const char* label, const CDumpable& object) {
    try {
        std::ostringstream dump;
        object.Dump(dump);
        LogPrintfAsync('D', "%s %s", label ? label : "", dump.str().c_str());
    } catch (...) {
        // A dump that cannot be had is not logged; the caller carries on.
    }
}

}  // namespace support
