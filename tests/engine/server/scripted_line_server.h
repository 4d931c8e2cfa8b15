#pragma once
// The engine's COM server on the serial port on a scripted line, with a sink
// that answers every frame with the frame's own answer and records what it
// was asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "engine/server/com_server.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_wait.h"
#include "platform/com/engine_interfaces.h"
#include "platform/com/unknown.h"
#include "tests/engine/link/link_test_support.h"

namespace engine_test {

// Each frame's own answer: its value's low byte comes back.
inline std::vector<uint8_t> AnswerTo(const std::vector<uint8_t>& frame) { return linktest::Reply({0x01, frame[7]}); }

// A sink that answers every frame with AnswerTo; while it works on the first
// frame, `during` runs (what the line carries meanwhile), and on every frame
// `hold` (its own work, which holds the line until it returns).
class AnsweringSink final : public platform::ComObject<AnsweringSink, platform::IEngineSink> {
public:
    std::function<void()> during;
    std::function<void(const std::vector<uint8_t>& frame)> hold;

    platform::HRESULT Reserved() override { return platform::S_OK; }
    platform::HRESULT OnFrame(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) override {
        const std::vector<uint8_t> seen(frame, frame + length);
        bool first;
        {
            std::lock_guard lock(mutex_);
            first = frames_.empty();
        }
        if (first && during) during();
        if (hold) hold(seen);
        const std::vector<uint8_t> answer = AnswerTo(seen);
        std::copy(answer.begin(), answer.end(), reply);
        *replyLength = static_cast<uint8_t>(answer.size());
        std::lock_guard lock(mutex_);
        frames_.push_back(seen);
        changed_.notify_all();
        return platform::S_OK;
    }
    std::vector<std::vector<uint8_t>> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    bool WaitFrames(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return frames_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<uint8_t>> frames_;
};

// Opens the port on the line and waits for it to fall idle, starts the
// server on it (with the modules' wait `moduleWaitMs`) and maps `sink` on
// 0x2999 with keep-allocation, as the database service does, through `link`.
inline ::testing::AssertionResult StartWithTheSink(engine::CComBusPort& port, engine::CComServer& server,
                                                   platform::ComPtr<platform::IEngineLink>& link,
                                                   platform::IEngineSink* sink,
                                                   int64_t moduleWaitMs = engineclient::kDefaultModuleWaitMs) {
    if (!port.Open()) return ::testing::AssertionFailure() << "the port did not open";
    if (!linktest::Eventually([&] { return port.CurrentRxState() == engine::RX_IDLE; }))
        return ::testing::AssertionFailure() << "the port did not fall idle";
    engine::ComServerSettings settings;
    settings.classContext = platform::CLSCTX_INPROC_SERVER;
    settings.moduleWaitMs = moduleWaitMs;
    if (!server.Start(port, settings)) return ::testing::AssertionFailure() << "the server did not start";
    if (server.ClassFactory()->CreateInstance(nullptr, platform::IEngineLink::kIID, link.ReceiveVoid()) !=
        platform::S_OK)
        return ::testing::AssertionFailure() << "no client";
    if (link->MapAddress(ADDRESS_DATABASE, platform::MAP_KEEP_ALLOCATION, sink) != platform::S_OK)
        return ::testing::AssertionFailure() << "0x2999 not mapped";
    return ::testing::AssertionSuccess();
}


// What other stations put on a scripted line at given times, from a thread of
// its own: the bus's responder runs on the bus's thread and must not wait
// there. Each injection may carry a tag; the time its bytes went is kept.
class TimedLine {
public:
    using Clock = std::chrono::steady_clock;

    explicit TimedLine(linktest::ScriptedBus& bus) : bus_(bus), thread_([this] { Run(); }) {}
    ~TimedLine() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    TimedLine(const TimedLine&) = delete;
    TimedLine& operator=(const TimedLine&) = delete;

    // Raw (marked) bytes to put on the line at `when`; at the same time, in
    // the order given.
    void At(Clock::time_point when, std::vector<uint8_t> raw, std::string tag = "") {
        {
            std::lock_guard lock(mutex_);
            due_.emplace(when, Entry{std::move(raw), std::move(tag)});
        }
        changed_.notify_all();
    }
    // When the bytes tagged so last went on the line (nothing: not yet).
    std::optional<Clock::time_point> Sent(const std::string& tag) {
        std::lock_guard lock(mutex_);
        const auto it = sent_.find(tag);
        return it == sent_.end() ? std::nullopt : std::optional<Clock::time_point>(it->second);
    }
    // Waits until everything given so far has gone (false after `timeout`).
    bool Drained(Clock::duration timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return due_.empty() && !injecting_; });
    }

private:
    struct Entry {
        std::vector<uint8_t> raw;
        std::string tag;
    };

    void Run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (due_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto next = due_.begin();
            if (Clock::now() < next->first) {
                changed_.wait_until(lock, next->first);
                continue;
            }
            Entry entry = std::move(next->second);
            due_.erase(next);
            injecting_ = true;
            lock.unlock();
            bus_.Inject(entry.raw);
            const Clock::time_point at = Clock::now();
            lock.lock();
            injecting_ = false;
            if (!entry.tag.empty()) sent_[entry.tag] = at;
            changed_.notify_all();
        }
    }

    linktest::ScriptedBus& bus_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, Entry> due_;
    std::map<std::string, Clock::time_point> sent_;
    bool injecting_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace engine_test
