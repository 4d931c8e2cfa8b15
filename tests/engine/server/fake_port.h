#pragma once
// A bus port for the COM server tests: records what the server asks of it,
// answers requests from a script, and hands frames to distribution as the
// serial port does.

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/link/bus_port.h"
#include "engine/link/frame_distribution.h"

namespace engine_test {

class FakePort final : public engine::CBusPort {
public:
    FakePort() : CBusPort("COM1") {}

    bool Open() override { return true; }
    void Close() override {}
    void StopRequests() override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("stop requests");
    }
    void ResetStatistics() override {}
    std::string GetDisplayName() override { return "COM1"; }
    int Transact(const uint8_t* frame, uint8_t* reply) override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("transact " + Hex(frame, frame[2]));
        if (result_ == engine::BUS_OK && reply) std::memcpy(reply, answer_.data(), answer_.size());
        return result_;
    }
    // A withholding port finds another module's frame at its last look and
    // sends nothing.
    int ReplyToTheAsker(const uint8_t* reply, bool* withheld, engine::LineIntrusion* other) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (withhold_) {
                calls_.push_back("withheld " + Hex(reply, reply[2]));
                *withheld = true;
                return engine::BUS_OK;
            }
        }
        return CBusPort::ReplyToTheAsker(reply, withheld, other);
    }
    void SetKeepAllocation(bool on) override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(on ? "keep on" : "keep off");
    }
    const uint8_t* GetReceivedFrame() const override { return nullptr; }
    engine::OldPnpScan ScanOldPnp(platform::Event*, int64_t) override { return engine::OldPnpScan::NothingToDetect; }
    void GetStatistics(engine::BusStatistics* out) override { *out = {}; }
    bool TakeReceivedFrame(uint8_t* out) override { return received_.Take(out); }
    void EndDistribution() override { received_.EndDistribution(); }

    // As the receive thread does when a frame for a module completes.
    void Receive(const std::vector<uint8_t>& frame) { received_.Publish(frame.data()); }
    void Answer(int result, std::vector<uint8_t> reply = {}) {
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        answer_ = std::move(reply);
    }
    void Withhold(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        withhold_ = on;
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    static std::string Hex(const uint8_t* bytes, size_t n) {
        std::string text;
        char b[4];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", bytes[i]);
            text += b;
        }
        return text;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    int result_ = engine::BUS_OK;
    bool withhold_ = false;
    std::vector<uint8_t> answer_;
    engine::CReceivedFrameQueue received_;
};

}  // namespace engine_test
