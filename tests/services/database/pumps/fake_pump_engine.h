#pragma once
// A scripted engine for the pump and tank worker tests: a module table with
// types, status words, point tank settings and analog volumes, answering
// ListModules, GetModuleStatus, setting reads, output writes and property
// queries as the engine does, recording every output mask sent.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engineclient/bus_frame.h"
#include "engineclient/engine_link.h"
#include "platform/bytes/little_endian.h"
#include "platform/com/task_memory.h"
#include "platform/com/unknown.h"

namespace pumps_test {

struct FakeModule {
    std::string type;
    uint32_t words[4] = {0, 0, 0, 0};
    std::map<int, uint32_t> tanks;  // port 0..3 -> tank number; missing: no answer
    std::map<int, std::string> volumes;  // port 1..4 -> "P<n>/v" text
};

inline FakeModule Module(std::string type, std::map<int, uint32_t> tanks = {}) {
    FakeModule m;
    m.type = std::move(type);
    m.tanks = std::move(tanks);
    return m;
}

struct MaskSend {
    uint16_t address;
    uint32_t mask;
};

struct FakePumpBus {
    std::mutex m;
    std::map<uint16_t, FakeModule> modules;
    std::vector<MaskSend> masks;  // confirmed output writes
    int maskAttempts = 0;
    int failMasks = 0;         // the next this many output writes get no reply
    bool failList = false;     // ListModules fails
    bool noEngine = false;     // connecting fails
    int requests = 0;          // bus requests (Transact) so far
    int stopAt = -1;           // the worker is told to stop at this request
    bool stopping = false;

    void SetOpen(uint16_t address, int port, bool open) {
        std::lock_guard lk(m);
        uint32_t& w = modules[address].words[port];
        w = open ? (w | 1u) : (w & ~1u);
    }
    std::vector<MaskSend> Masks() {
        std::lock_guard lk(m);
        return masks;
    }
};

class FakePumpEngine final
    : public platform::ComObject<FakePumpEngine, platform::IEngineLink, platform::IEngineProperties> {
public:
    explicit FakePumpEngine(std::shared_ptr<FakePumpBus> bus) : bus_(std::move(bus)) {}

    platform::HRESULT MapAddress(uint32_t, uint32_t, platform::IEngineSink*) override {
        return platform::E_NOTIMPL;
    }
    platform::HRESULT Transact(uint8_t, const uint8_t* frame, uint8_t* replyLength,
                               uint8_t* reply) override {
        std::lock_guard lk(bus_->m);
        if (replyLength) *replyLength = 0;
        if (++bus_->requests == bus_->stopAt) bus_->stopping = true;
        const uint16_t address = BusFrame::Address(frame);
        auto it = bus_->modules.find(address);
        if (it == bus_->modules.end()) return platform::S_OK;  // nobody answers
        const uint16_t selector = BusFrame::Selector(frame);
        const uint8_t command = BusFrame::Command(frame);
        uint32_t value = 0;
        if (selector == CMD_SET_OUTPUTS.selector && command == CMD_SET_OUTPUTS.command) {
            ++bus_->maskAttempts;
            if (bus_->failMasks > 0) {
                --bus_->failMasks;
                return platform::S_OK;
            }
            value = BusFrame::Value32(frame);
            bus_->masks.push_back({address, value});
        } else if (command == 0x00 && (selector & 0xFF) == 9) {
            auto t = it->second.tanks.find((selector >> 8) - 1);
            if (t == it->second.tanks.end()) return platform::S_OK;
            value = t->second;
        } else {
            return platform::S_OK;
        }
        // The 57-byte setting reply: value from byte 8, low byte first.
        std::memset(reply, 0, 57);
        reply[2] = 57;
        platform::WriteLe32(reply + 8, value);
        if (replyLength) *replyLength = 57;
        return platform::S_OK;
    }
    platform::HRESULT GetModuleStatus(uint32_t address, platform::ModuleStatusWords* status) override {
        std::lock_guard lk(bus_->m);
        auto it = bus_->modules.find(static_cast<uint16_t>(address));
        if (it == bus_->modules.end()) return platform::E_FAIL;
        std::memcpy(status->word, it->second.words, sizeof(status->word));
        return platform::S_OK;
    }
    platform::HRESULT ListModules(uint32_t, uint32_t* count, platform::ModuleListEntry* entries) override {
        std::lock_guard lk(bus_->m);
        if (bus_->failList) return platform::E_FAIL;
        uint32_t n = 0;
        for (const auto& [address, module] : bus_->modules) {
            entries[n] = {};
            entries[n].address = address;
            // The field is fixed-width: a name of 16 characters fills it without a NUL.
            std::memcpy(entries[n].type, module.type.data(),
                        std::min(module.type.size(), sizeof(entries[n].type)));
            ++n;
        }
        *count = n;
        return platform::S_OK;
    }
    platform::HRESULT GetProperties(const char* query, char** text) override {
        std::lock_guard lk(bus_->m);
        *text = nullptr;
        unsigned address = 0;
        int port = 0;
        if (std::sscanf(query, "%4X/P%d/v", &address, &port) != 2) return -1;
        auto it = bus_->modules.find(static_cast<uint16_t>(address));
        if (it == bus_->modules.end()) return -1;
        auto v = it->second.volumes.find(port);
        if (v == it->second.volumes.end()) return -1;
        *text = platform::TaskStrDup(v->second.c_str());
        return platform::S_OK;
    }

private:
    std::shared_ptr<FakePumpBus> bus_;
};

// The connector the pump control uses: a new connection per call, or none.
inline std::function<platform::ComPtr<platform::IEngineLink>()> Connector(
    std::shared_ptr<FakePumpBus> bus) {
    return [bus]() -> platform::ComPtr<platform::IEngineLink> {
        {
            std::lock_guard lk(bus->m);
            if (bus->noEngine) return nullptr;
        }
        return platform::MakeCom<FakePumpEngine>(bus);
    };
}

}  // namespace pumps_test
