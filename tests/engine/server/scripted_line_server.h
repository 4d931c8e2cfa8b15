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
#include <mutex>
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

}  // namespace engine_test
