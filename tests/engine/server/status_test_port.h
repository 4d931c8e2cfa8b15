#pragma once
// Test helpers of the status engine. A bus port for its tests: records the frames sent, answers
// CMD_READ_STATUS for the modules a test names, lists old-style modules in
// its detection, and hands status frames to distribution as the serial port
// does.

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/link/bus_port.h"
#include "engine/link/frame_distribution.h"
#include "engine/server/module_table.h"
#include "engineclient/bus_frame.h"

namespace engine_test {

class StatusTestPort final : public engine::CBusPort {
public:
    StatusTestPort() : CBusPort("COM1") {}

    bool Open() override { return true; }
    void Close() override {}
    void StopRequests() override {}
    void ResetStatistics() override {}
    std::string GetDisplayName() override { return "COM1"; }
    int Transact(const uint8_t* frame, uint8_t* reply) override {
        if (BusFrame::IsRequest(frame, CMD_READ_STATUS) && !ReportDuringRead()) return engine::BUS_TIMEOUT;
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.emplace_back(frame, frame + frame[2]);
        if (!BusFrame::IsRequest(frame, CMD_READ_STATUS)) return engine::BUS_OK;
        auto it = oldStatus_.find(BusFrame::Address(frame));
        if (it == oldStatus_.end()) return engine::BUS_TIMEOUT;
        // 00 00 14, the 16 status bytes, a spare byte, the checksum.
        uint8_t answer[20] = {0, 0, 20};
        std::memcpy(answer + 3, it->second.data(), 16);
        SetFrameChecksum(answer);
        if (reply) std::memcpy(reply, answer, sizeof answer);
        return engine::BUS_OK;
    }
    void SetKeepAllocation(bool) override {}
    const uint8_t* GetReceivedFrame() const override { return nullptr; }
    engine::OldPnpScan ScanOldPnp(platform::Event* abort, int64_t) override {
        scans_.fetch_add(1);
        if (blockScans_) {
            scanBlocked_.Set();
            // Only the caller's stop ends it, as a burst that never ends would.
            if (abort) abort->Wait();
            oldPnpCount_ = 0;
            return engine::OldPnpScan::Issued;
        }
        const engine::OldPnpScan answer = scanAnswer_.load();
        if (answer == engine::OldPnpScan::PutOff) return answer;
        std::lock_guard<std::mutex> lock(mutex_);
        oldPnpCount_ = 0;
        if (answer == engine::OldPnpScan::NothingToDetect) return answer;
        for (const auto& [address, type] : detected_) {
            engine::ModuleListEntry& entry = oldPnp_[static_cast<size_t>(oldPnpCount_++)];
            entry.address = address;
            std::memset(entry.type, 0, sizeof entry.type);
            std::memcpy(entry.type, type.data(), std::min(type.size(), sizeof entry.type));
        }
        return engine::OldPnpScan::Issued;
    }
    void GetStatistics(engine::BusStatistics* out) override { *out = {}; }
    bool TakeReceivedFrame(uint8_t* out) override { return received_.Take(out); }
    void EndDistribution() override { received_.EndDistribution(); }

    // As the receive thread does when a frame for a module completes.
    void Receive(const std::vector<uint8_t>& frame) { received_.Publish(frame.data()); }
    // An old-style module the detection lists; with status bytes it also
    // answers CMD_READ_STATUS (nothing: it stays silent).
    void AddOldModule(uint16_t address, std::string type) {
        std::lock_guard<std::mutex> lock(mutex_);
        detected_[address] = std::move(type);
    }
    void SetOldStatus(uint16_t address, std::array<uint8_t, 16> status) {
        std::lock_guard<std::mutex> lock(mutex_);
        oldStatus_[address] = status;
    }
    void SilenceOld(uint16_t address) {
        std::lock_guard<std::mutex> lock(mutex_);
        oldStatus_.erase(address);
    }
    // Every CMD_READ_STATUS first receives this frame and, as the serial port
    // does, sends nothing until it was distributed (2 s at most: then the
    // request fails).
    void ReportDuringReads(std::vector<uint8_t> frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        duringReads_ = std::move(frame);
    }
    void BlockScans() { blockScans_ = true; }
    // What the detection comes to from now on: a burst that lists the old
    // modules (the default), nothing sent (the modules' answers still coming,
    // the line not had in time), or nothing to detect.
    void AnswerScans(engine::OldPnpScan scan) { scanAnswer_ = scan; }
    platform::Event& ScanBlocked() { return scanBlocked_; }
    int Scans() const { return scans_.load(); }
    // The frames sent so far, or those to one address.
    std::vector<std::vector<uint8_t>> Sent(int address = -1) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::vector<uint8_t>> frames;
        for (const auto& f : sent_) {
            if (address < 0 || BusFrame::Address(f.data()) == address) frames.push_back(f);
        }
        return frames;
    }

private:
    bool ReportDuringRead() {
        std::vector<uint8_t> frame;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frame = duringReads_;
        }
        if (frame.empty()) return true;
        Receive(frame);
        // Real time: the tests run this port under a fake clock.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (engine::FrameReceivedEvent().IsSet()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    mutable std::mutex mutex_;
    std::vector<uint8_t> duringReads_;
    std::vector<std::vector<uint8_t>> sent_;
    std::map<uint16_t, std::string> detected_;
    std::map<uint16_t, std::array<uint8_t, 16>> oldStatus_;
    std::atomic<bool> blockScans_{false};
    std::atomic<engine::OldPnpScan> scanAnswer_{engine::OldPnpScan::Issued};
    std::atomic<int> scans_{0};
    platform::Event scanBlocked_{true};
    engine::CReceivedFrameQueue received_;
};

// The addresses ListModules gives, in its order.
inline std::vector<uint16_t> ListedAddresses(const engine::CModuleTable& table) {
    std::array<engine::ModuleListItem, engine::kMaxListedModules> items{};
    const size_t n = table.ListModules(items);
    std::vector<uint16_t> addresses;
    for (size_t i = 0; i < n; ++i) addresses.push_back(items[i].address);
    return addresses;
}

}  // namespace engine_test
