// Shared pieces of the reel control's tests: a reel host on the engine double
// (the simulator's KVNX310), and a scripted reel host for the PC keypad,
// whose replies a test queues one by one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "platform/com/class_registry.h"
#include "sim/scenario.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/platform/com/temp_rundir.h"

namespace reel_test {

constexpr uint16_t kHost = 0x1000;

// The engine double with one reel host at 0x1000 made from scenario lines.
class CReelHost {
public:
    explicit CReelHost(const std::string& moduleLines = "Type=KVNX310\n") {
        sim::ApplyScenario(engine_.Sim(),
                           sim::ParseScenario("[Module reel]\nAddress=1000\n" + moduleLines));
    }
    fake::EngineDouble& Engine() { return engine_; }
    sim::CSimModule& Module() { return *engine_.Sim().FindModule(kHost); }
    // Requests to the host so far.
    size_t RequestCount() { return engine_.Requests().size(); }

private:
    testing_support::TempRunDir run_;
    fake::EngineDouble engine_;
};

// A 57-byte keypad screen as a reel host answers a key.
struct ScreenReply {
    uint16_t page = 0;
    uint8_t mode = 0;
    std::string line1, line2;
    uint16_t nextPage = 0;
    uint16_t displayTime = 0;
    std::vector<uint8_t> tail;  // block bytes 4-15 (reply bytes 12-23)

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> f(57, 0);
        f[2] = 57;
        platform::WriteLe16(f.data() + 5, page);
        f[7] = mode;
        platform::WriteLe16(f.data() + 8, nextPage);
        platform::WriteLe16(f.data() + 10, displayTime);
        std::copy_n(tail.begin(), std::min<size_t>(12, tail.size()), f.begin() + 12);
        std::copy_n(line1.begin(), std::min<size_t>(16, line1.size()), f.begin() + 24);
        std::copy_n(line2.begin(), std::min<size_t>(16, line2.size()), f.begin() + 40);
        SetFrameChecksum(f.data());
        return f;
    }
};

// A reel host whose keypad replies the test scripts: each request takes the
// next queued reply (nothing queued, or a queued nullopt: no reply).
class CScriptedHost final : public fake::FakeBus {
public:
    void Queue(std::optional<std::vector<uint8_t>> reply) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(reply));
    }
    void Queue(const ScreenReply& screen) { Queue(screen.Bytes()); }
    std::vector<std::vector<uint8_t>> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::optional<std::vector<uint8_t>> Transact(const uint8_t* frame, bool) override {
        std::lock_guard lock(mutex_);
        requests_.emplace_back(frame, frame + frame[2]);
        if (replies_.empty()) return std::nullopt;
        auto reply = replies_.front();
        replies_.pop_front();
        return reply;
    }
    platform::ModuleStatusWords Status(uint32_t) override { return {{0, 0, 0, 0}}; }
    std::vector<std::pair<uint16_t, std::string>> Modules() override {
        return {{kHost, "KVNX310"}};
    }
    std::optional<std::string> Properties(const std::string&) override { return std::nullopt; }

private:
    std::mutex mutex_;
    std::deque<std::optional<std::vector<uint8_t>>> replies_;
    std::vector<std::vector<uint8_t>> requests_;
};

// The scripted host registered as this process's engine while it lives.
class CScriptedEngine {
public:
    CScriptedEngine() {
        state_->bus = host_;
        platform::RegisterClassObject(platform::CLSID_Engine, fake::MakeFakeEngine(state_).Get(),
                                      platform::CLSCTX_INPROC_SERVER, &cookie_);
    }
    ~CScriptedEngine() {
        platform::RevokeClassObject(cookie_);
        state_->bus.reset();
    }
    CScriptedHost& Host() { return *host_; }
    fake::FakeEngineState& State() { return *state_; }

private:
    testing_support::TempRunDir run_;
    std::shared_ptr<fake::FakeEngineState> state_ = std::make_shared<fake::FakeEngineState>();
    std::shared_ptr<CScriptedHost> host_ = std::make_shared<CScriptedHost>();
    uint32_t cookie_ = 0;
};

// A key request's page, key and block.
struct KeyRequest {
    uint16_t page;
    uint8_t key;
    std::vector<uint8_t> block;
};
inline KeyRequest KeyOf(const std::vector<uint8_t>& frame) {
    EXPECT_EQ(frame.size(), 24u);
    if (frame.size() != 24) return {};
    return {static_cast<uint16_t>(frame[4] | frame[5] << 8), frame[6],
            std::vector<uint8_t>(frame.begin() + 7, frame.begin() + 23)};
}

}  // namespace reel_test
