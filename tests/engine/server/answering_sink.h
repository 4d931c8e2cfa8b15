#pragma once
// A sink for the engine's tests on a scripted line: it answers every frame
// with the frame's own answer, and records what it was asked.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/engine_interfaces.h"
#include "platform/com/unknown.h"
#include "tests/engine/link/link_test_support.h"

namespace engine_test {

// Each frame's own answer: its value's low byte comes back.
inline std::vector<uint8_t> AnswerTo(const std::vector<uint8_t>& frame) { return linktest::Reply({0x01, frame[7]}); }

// A sink that answers every frame with AnswerTo; while it works on the first
// frame, `during` runs (what the line carries meanwhile).
class AnsweringSink final : public platform::ComObject<AnsweringSink, platform::IEngineSink> {
public:
    std::function<void()> during;

    platform::HRESULT Reserved() override { return platform::S_OK; }
    platform::HRESULT OnFrame(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) override {
        const std::vector<uint8_t> seen(frame, frame + length);
        bool first;
        {
            std::lock_guard lock(mutex_);
            first = frames_.empty();
        }
        if (first && during) during();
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

}  // namespace engine_test
