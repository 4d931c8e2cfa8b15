#pragma once
// One client of the engine's COM class: created by the class factory, maps
// at most one bus address to its sink, and answers the five operations of
// IEngineLink and IEngineProperties.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/com/class_registry.h"
#include "platform/com/engine_interfaces.h"
#include "platform/com/unknown.h"

namespace engine {

struct ComServerState;

struct AddressMapping {
    uint32_t address = 0;
    uint32_t flags = 0;
    platform::ComPtr<platform::IEngineSink> sink;
    // Distinguishes this mapping from a later one of the same client.
    uint64_t id = 0;
    // Being removed once its sink's call in progress returns: distribution
    // calls it no more.
    bool removing = false;
    // The connection of a sink in another process (empty for one in the
    // engine): the peer a kick-out ends.
    platform::PeerConnection peer;
    // A reply of this sink in the engine to a module address has been logged.
    bool strayReplyLogged = false;
};

class CClientObject final : public platform::IEngineLink, public platform::IEngineProperties {
public:
    // Starts with one reference, the caller's; lists itself with the server.
    static CClientObject* Create(std::shared_ptr<ComServerState> state);

    // IUnknown
    platform::HRESULT QueryInterface(const platform::IID& iid, void** out) override;
    platform::ULONG AddRef() override;
    platform::ULONG Release() override;
    // A reference only while the object is alive (for walks under the lock).
    bool TryAddRef();

    // IEngineLink
    platform::HRESULT MapAddress(uint32_t address, uint32_t flags, platform::IEngineSink* sink) override;
    platform::HRESULT Transact(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) override;
    platform::HRESULT GetModuleStatus(uint32_t address, platform::ModuleStatusWords* status) override;
    platform::HRESULT ListModules(uint32_t reserved, uint32_t* count, platform::ModuleListEntry* entries) override;
    // IEngineProperties
    platform::HRESULT GetProperties(const char* query, char** text) override;

    // The rest is for the server, under the client-list lock.
    uint64_t Serial() const { return serial_; }
    void Touch();
    int64_t LastActivity() const { return lastActivity_.load(); }
    const std::optional<AddressMapping>& Mapping() const { return mapping_; }
    std::optional<AddressMapping>& Mapping() { return mapping_; }
    platform::IUnknown* Identity() { return static_cast<platform::IEngineLink*>(this); }
    // Removes the mapping when its sink lives on that connection (a kick-out
    // of the peer; distribution, which makes it, calls no sink meanwhile).
    // The sink's reference comes back, to be released once the lock is given up.
    platform::ComPtr<platform::IEngineSink> RemoveMappingOf(const platform::PeerConnection& peer);
    // Removes the mapping whatever its sink (the idle kick-out of this
    // object), unless distribution is calling its sink on another thread:
    // then it is not called again and goes with its object.
    platform::ComPtr<platform::IEngineSink> RemoveMappingNow();

private:
    CClientObject(std::shared_ptr<ComServerState> state, uint64_t serial);
    ~CClientObject() override;
    // Removes the mapping once a call into its sink that distribution has in
    // progress on another thread has returned (from inside that call at
    // once). The lock is given up while it waits. The sink's reference comes
    // back, to be released once the lock is given up.
    platform::ComPtr<platform::IEngineSink> RemoveMapping(std::unique_lock<std::mutex>& lock);
    // The mapping's removal itself, once no call into its sink is in progress.
    platform::ComPtr<platform::IEngineSink> TakeMapping();

    std::shared_ptr<ComServerState> state_;
    const uint64_t serial_;
    std::atomic<platform::ULONG> refs_{1};
    std::atomic<int64_t> lastActivity_;
    std::optional<AddressMapping> mapping_;
};

}  // namespace engine
