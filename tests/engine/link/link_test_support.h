// Test helpers for the bus link: a scripted bus on a socket pair (it echoes
// every byte the port sends, as the shared line does, and answers frames as a
// test tells it), and a log captured in a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "platform/fs/unique_fd.h"
#include "platform/sync/thread.h"
#include "tests/platform/fake_clock_waits.h"
#include "tests/fixtures/test_files.h"

namespace linktest {

// Polls pred every 2 ms of real time, up to timeoutMs.
template <class Pred>
bool Eventually(Pred pred, int64_t timeoutMs = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The names of the serial port's threads.
constexpr char kReceiveThread[] = "ExePort Driver Thread";
constexpr char kNetLoadThread[] = "NetThreadLoadCounter";

using platform::test::WaitingUntil;

// A port just opened on the test clock: it starts in its error state and
// takes nothing until it falls idle. The clock moves to the end of that wait
// once the receive thread is seen waiting on it. False when it did not fall idle.
bool FallIdle(platform::ScopedClockOverride& clock, const engine::CComBusPort& port);

// Runs f on a thread of its own with that name, so that WaitingUntil finds it.
template <class F>
auto OnThread(std::string name, F f) {
    return std::async(std::launch::async, [name = std::move(name), f = std::move(f)]() mutable {
        platform::SetCurrentThreadName(name);
        return f();
    });
}

// The line's bytes towards the PC in the in-band marked form.
std::vector<uint8_t> Marked(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> WithChecksum(std::vector<uint8_t> frame);
std::vector<uint8_t> Request12(uint16_t dest, uint16_t selector, uint8_t command,
                               uint32_t value = 0);
// A reply to 0x0000 with `content` (length = content + 4), checksummed.
std::vector<uint8_t> Reply(const std::vector<uint8_t>& content);

class ScriptedBus {
public:
    // Called on the bus thread with every frame the PC sent (after its echo);
    // returns the raw (already marked) bytes to put on the line after it.
    using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& frame)>;

    ScriptedBus();
    ~ScriptedBus();

    // The port's end; call once.
    std::unique_ptr<platform::SerialLine> TakeLine();
    engine::CComBusPort::LineOpener Opener();

    void SetResponder(Responder responder);
    void SetCts(bool high);
    void SetEcho(bool on) { echo_ = on; }
    // Puts raw (marked) bytes on the line.
    void Inject(const std::vector<uint8_t>& raw);
    // The line's far end goes away (as a pulled adapter or a closed pty).
    void Hangup();
    // Everything the PC wrote so far.
    std::vector<uint8_t> PcBytes();
    size_t PcByteCount();
    bool WaitPcBytes(size_t count, int64_t timeoutMs);

private:
    void Run();

    platform::UniqueFd portData_, portCts_, data_, cts_;
    std::unique_ptr<platform::SerialLine> line_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Responder responder_;
    std::vector<uint8_t> pcBytes_;
    std::vector<uint8_t> frame_;
    std::atomic<bool> echo_{true};
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// A line that shows a test each write before it goes out, so that the test
// can put the bytes another station sends at that moment on the line first,
// and, when asked, once it went out.
class HookedLine final : public platform::SerialLine {
public:
    using Hook = std::function<void(const uint8_t* data, size_t count)>;
    HookedLine(std::unique_ptr<platform::SerialLine> inner, Hook beforeWrite, Hook afterWrite = nullptr)
        : inner_(std::move(inner)), beforeWrite_(std::move(beforeWrite)), afterWrite_(std::move(afterWrite)) {}
    int DataFd() const override { return inner_->DataFd(); }
    size_t Read(platform::LineRx* out, size_t max, bool* closed) override {
        const size_t n = inner_->Read(out, max, closed);
        drained_ = inner_->ReadDrained();
        return n;
    }
    bool Write(const uint8_t* data, size_t count, int64_t timeoutMs) override {
        if (beforeWrite_) beforeWrite_(data, count);
        const bool written = inner_->Write(data, count, timeoutMs);
        if (afterWrite_) afterWrite_(data, count);
        return written;
    }
    std::vector<int> CtsFds() const override { return inner_->CtsFds(); }

protected:
    bool ReadCts() override { return inner_->IsCtsHigh(); }

private:
    std::unique_ptr<platform::SerialLine> inner_;
    Hook beforeWrite_;
    Hook afterWrite_;
};

// Sends the log of this test to a temporary file; the lower-case categories
// that `flags` enables are written too.
class CapturedLog {
public:
    explicit CapturedLog(const std::string& flags = "+p");
    ~CapturedLog();
    std::string Text();  // after flushing the asynchronous lines
    std::string Tail(size_t lines);  // the last lines, for a failure message
    int Count(const std::string& needle);

private:
    support_test::TempDir dir_{"linklog"};
    std::string file_;
};

// A temporary folder with a system INI file.
class TempIni {
public:
    explicit TempIni(const std::string& content = "");
    const std::string& Path() const { return file_; }
    const std::string& Dir() const { return dir_.Path(); }

private:
    support_test::TempDir dir_{"linkini"};
    std::string file_;
};

}  // namespace linktest

namespace linktest {

// What the engine's distribution thread does for the serial port: every
// signalled frame is taken and handed to the installed distributor, which here
// records it.
class TestDistributor {
public:
    explicit TestDistributor(engine::CBusPort* port);  // nullptr: record only (driver port)
    ~TestDistributor();
    std::vector<std::vector<uint8_t>> Frames();
    bool WaitFor(const std::function<bool(const std::vector<uint8_t>&)>& pred, int64_t timeoutMs);

private:
    engine::CBusPort* port_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<uint8_t>> frames_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace linktest
