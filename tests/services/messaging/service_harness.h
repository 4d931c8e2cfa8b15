#pragma once

// The service's worker driven by a test: a view that records what it shows,
// and the timer ticks it handled, each with the clock time at which its duty
// ended, awaited on a condition variable in real time (never on the platform
// clock, which the test moves itself). A tick can be held to keep the worker
// busy while the test moves the clock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/time/clock.h"
#include "services/messaging/main_view.h"

namespace notifex_test {

// Records what the worker shows.
class RecordingView : public notifex::IMainView {
public:
    void SetControlText(int id, const std::string& text) override {
        {
            std::lock_guard lock(mutex_);
            texts_[id] = text;
        }
        changed_.notify_all();
    }
    void PostToGui(std::function<void()> function) override { function(); }
    std::string Text(int id) const {
        std::lock_guard lock(mutex_);
        auto it = texts_.find(id);
        return it == texts_.end() ? "" : it->second;
    }
    // Waits until the control shows the text.
    bool WaitForText(int id, const std::string& text, int timeoutMs = 20000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            auto it = texts_.find(id);
            return it != texts_.end() && it->second == text;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::string> texts_;
};

struct Tick {
    int id;
    int64_t atMs;  // the platform clock when the duty had ended
    bool operator==(const Tick&) const = default;
};

class TickLog {
public:
    // For CServiceParts::onTimer.
    std::function<void(int)> Hook() {
        return [this](int id) {
            std::unique_lock lock(mutex_);
            ticks_.push_back({id, platform::NowMs()});
            changed_.notify_all();
            if (holdNext_) {
                holdNext_ = false;
                holding_ = true;
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::seconds(60), [this] { return !holding_; });
                holding_ = false;
            }
        };
    }
    // The next tick keeps the worker until Release.
    void HoldNext() {
        std::lock_guard lock(mutex_);
        holdNext_ = true;
    }
    bool WaitHeld(int timeoutMs = 20000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return holding_; });
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Waits until n ticks were handled.
    bool WaitForCount(size_t n, int timeoutMs = 20000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ticks_.size() >= n; });
    }
    std::vector<Tick> Ticks() const {
        std::lock_guard lock(mutex_);
        return ticks_;
    }
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const Tick& t : Ticks()) ids.push_back(t.id);
        return ids;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Tick> ticks_;
    bool holdNext_ = false;
    bool holding_ = false;
};

}  // namespace notifex_test
