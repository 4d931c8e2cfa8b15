#include <cstdarg>
#include <sstream>

#include "platform/sync/thread.h"
#include "support/log_state.h"
#include "support/log_testing.h"
#include "support/log_writer.h"

namespace support {
namespace detail {

namespace {

void Wake(LogState& s) {
    s.wake.fetch_add(1, std::memory_order_release);
    s.wake.notify_one();
}

// Tells the flushes how many lines are done.
void Publish(LogState& s, uint64_t done) {
    s.written.store(done, std::memory_order_release);
    std::lock_guard lock(s.flushMutex);
    s.flushed.notify_all();
}

// Writes the lines that are there, in the order of the calls; once it has
// caught up, says how many lines found the queue full meanwhile.
void WriteReadyLines(LogState& s) {
    LogQueue& queue = *s.queue;
    for (;;) {
        char category = 0;
        std::string_view text;
        const bool more = queue.Front(category, text);
        if (!more) {
            if (const uint64_t lost = queue.TakeDropped())
                LogPrintf('.', "lost %llu log lines", static_cast<unsigned long long>(lost));
        }
        Publish(s, queue.Popped());
        if (!more) return;
        while (s.writerHeld.load(std::memory_order_acquire)) s.writerHeld.wait(true);
        LogWrite(category, text);  // never throws
        queue.Pop();
    }
}

// The writer, at the lowest priority, until stopped; a stop request is
// honoured only once every line handed over is written.
void RunLogWorker(std::stop_token stop, LogState& s) {
    platform::LowerToIdle();
    std::stop_callback wakeOnStop(stop, [&s] { Wake(s); });
    for (;;) {
        const uint32_t seen = s.wake.load(std::memory_order_acquire);
        WriteReadyLines(s);
        if (stop.stop_requested() && s.queue->Pushed() == s.queue->Popped()) return;
        s.wake.wait(seen, std::memory_order_acquire);
    }
}

// Whether the writer runs (started now if not); false when it cannot be started.
bool StartWorker(LogState& s) {
    if (s.workerRunning.load(std::memory_order_acquire)) return true;
    std::lock_guard lock(s.workerMutex);
    if (s.workerRunning.load(std::memory_order_relaxed)) return true;
    try {
        if (!s.queue) s.queue = std::make_unique<LogQueue>(s.queueCapacity);
        s.worker = platform::StartThread("LogAsync",
                                         [&s](std::stop_token stop) { RunLogWorker(stop, s); });
    } catch (const std::exception&) {
        return false;  // no thread or no memory
    }
    s.workerRunning.store(true, std::memory_order_release);
    return true;
}

}  // namespace

void LogState::StopWorker() {
    std::lock_guard lock(workerMutex);
    if (!worker.joinable()) return;
    writerHeld.store(false, std::memory_order_release);
    writerHeld.notify_all();
    worker.request_stop();
    worker.join();
    // A line handed over after the writer's last look.
    WriteReadyLines(*this);
    workerRunning.store(false, std::memory_order_release);
}

// Hands the line to the writer without waiting; writes it at once when no
// writer can be started.
void Enqueue(char category, std::string text) {
    LogState* s = State();
    if (!s) return;
    if (!StartWorker(*s)) {
        LogWrite(category, text);
        return;
    }
    s->queue->TryPush(category, text);  // a full queue counts the line as lost
    Wake(*s);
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
    if (!s || !s->workerRunning.load(std::memory_order_acquire)) return;
    const uint64_t handedOver = s->queue->Pushed();
    std::unique_lock lock(s->flushMutex);
    s->flushed.wait(lock, [&] {
        return s->written.load(std::memory_order_acquire) >= handedOver ||
               !s->workerRunning.load(std::memory_order_acquire);
    });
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

namespace testing {

void HoldLogWriter(bool hold) {
    detail::LogState* s = detail::State();
    if (!s) return;
    s->writerHeld.store(hold, std::memory_order_release);
    s->writerHeld.notify_all();
}

void SetLogQueueCapacity(size_t lines) {
    detail::LogState* s = detail::State();
    if (!s) return;
    s->StopWorker();
    std::lock_guard lock(s->workerMutex);
    s->queueCapacity = lines;
    s->queue.reset();
    s->written.store(0, std::memory_order_release);
}

}  // namespace testing
}  // namespace support
