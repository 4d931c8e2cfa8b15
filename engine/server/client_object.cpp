/*
 * Carries out a connected client's requests to the engine through a reference-counted object with
 * the IEngineLink and IEngineProperties interfaces. Every client object is listed in the shared
 * ComServerState under clientLock and holds at most one address mapping, whose sink is always
 * released after that lock is let go. Mapping checks that the address is free and that the
 * client's program was not kicked out recently. Transactions go to the port under a shared port
 * lock, and status, module lists and properties are read from the module table.
 */
#include "engine/server/client_object.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>

#include "engine/link/bus_port.h"
#include "engine/link/frame_distribution.h"
#include "engine/server/com_server_state.h"
#include "engine/server/module_table.h"
#include "platform/com/task_memory.h"
#include "platform/time/clock.h"
#include "support/log_writer.h"

namespace engine {

using platform::HRESULT;
using platform::ULONG;

// A failure code outside the usual families: a single-key property query
// that matched nothing.
constexpr HRESULT kNoSuchProperty = static_cast<HRESULT>(0xFFFFFFFFu);

// A client is found only when both its pointer and its serial match. Serials come from an
// increasing counter, so a new object that happens to reuse a freed client's memory is not taken
// for the old client.
CClientObject* ComServerState::FindListed(const CClientObject* client, uint64_t serial) const {
    for (CClientObject* c : clients) {
        if (c == client && c->Serial() == serial) return c;
    }
    return nullptr;
}

// An empty origin cannot be recognised later, so it is not remembered. Expired entries are purged
// on each call, and kicking out the same origin again restarts its window and its log flag.
void ComServerState::RememberKickOut(const platform::PeerConnection& peer) {
    const std::string origin = peer.Origin();
    if (origin.empty()) return;
    const int64_t now = platform::NowMs();
    std::erase_if(kickedOut, [now](const auto& entry) { return entry.second.untilMs <= now; });
    kickedOut[origin] = KickedOut{now + kKickedOutRefusalMs, false};
}

bool ComServerState::RefusesAfterKickOut(const platform::PeerConnection& peer, uint32_t address) {
    auto it = kickedOut.find(peer.Origin());
    if (it == kickedOut.end()) return false;
    // Expired entries are also dropped lazily here, where they are found.
    if (it->second.untilMs <= platform::NowMs()) {
        kickedOut.erase(it);
        return false;
    }
    // Only the first refusal in each window is logged, so a program that keeps retrying does not
    // flood the log.
    if (!it->second.refusalLogged) {
        it->second.refusalLogged = true;
        support::LogPrintf('*',
                           "ComServer address[%4.4X] peer[%s] t[Client has been refused to map the address: its "
                           "program was kicked out less than a minute ago]",
                           address, peer.Name().c_str());
    }
    return true;
}

CClientObject* CClientObject::Create(std::shared_ptr<ComServerState> state) {
    std::lock_guard<std::mutex> lock(state->clientLock);
    const uint64_t serial = state->nextSerial++;
    auto* client = new CClientObject(state, serial);
    state->clients.push_back(client);
    state->clientCount.fetch_add(1);
    return client;
}

CClientObject::CClientObject(std::shared_ptr<ComServerState> state, uint64_t serial)
    : state_(std::move(state)), serial_(serial), lastActivity_(platform::NowMs()) {}

// sink is declared before the lock, so it is destroyed after the lock is released, and the sink's
// release runs outside clientLock.
CClientObject::~CClientObject() {
    platform::ComPtr<platform::IEngineSink> sink;  // released after the lock
    std::unique_lock<std::mutex> lock(state_->clientLock);
    sink = RemoveMapping(lock);
    std::erase(state_->clients, this);
    state_->clientCount.fetch_sub(1);
}

platform::HRESULT CClientObject::QueryInterface(const platform::IID& iid, void** out) {
    if (!out) return platform::E_POINTER;
    *out = nullptr;
    // The IUnknown query returns the IEngineLink pointer, so both queries yield the same identity
    // pointer.
    if (iid == platform::IUnknown::kIID || iid == platform::IEngineLink::kIID)
        *out = static_cast<platform::IEngineLink*>(this);
    else if (iid == platform::IEngineProperties::kIID)
        *out = static_cast<platform::IEngineProperties*>(this);
    else
        return platform::E_NOINTERFACE;
    AddRef();
    return platform::S_OK;
}

ULONG CClientObject::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CClientObject::Release() {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// Takes a reference only while the count is above zero, so an object whose last reference is gone
// and is being deleted is never revived. On failure compare_exchange_weak reloads current,
// including after a spurious failure.
bool CClientObject::TryAddRef() {
    ULONG current = refs_.load(std::memory_order_relaxed);
    while (current != 0) {
        if (refs_.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void CClientObject::Touch() { lastActivity_.store(platform::NowMs()); }

platform::ComPtr<platform::IEngineSink> CClientObject::RemoveMapping(std::unique_lock<std::mutex>& lock) {
    // Looked at again after every wait: another thread may have re-mapped
    // this client meanwhile, and its new sink may be in a call by then.
    while (mapping_ && state_->SinkInCallElsewhere(mapping_->id)) {
        // The mapping is flagged before the wait; callEnded.wait releases clientLock while it
        // sleeps.
        mapping_->removing = true;
        state_->callEnded.wait(lock);
    }
    return TakeMapping();
}

// The caller holds clientLock. The sink is moved out so the caller can release it after unlocking.
platform::ComPtr<platform::IEngineSink> CClientObject::TakeMapping() {
    if (!mapping_) return {};
    platform::ComPtr<platform::IEngineSink> sink = std::move(mapping_->sink);
    CountMappedAddress(mapping_->address, -1, mapping_->flags);
    mapping_.reset();
    state_->mappedCount.fetch_sub(1);
    return sink;
}

platform::ComPtr<platform::IEngineSink> CClientObject::RemoveMappingOf(const platform::PeerConnection& peer) {
    if (!mapping_ || !mapping_->peer || !(mapping_->peer == peer)) return {};
    return RemoveMappingNow();
}

platform::ComPtr<platform::IEngineSink> CClientObject::RemoveMappingNow() {
    if (!mapping_) return {};
    if (state_->SinkInCallElsewhere(mapping_->id)) {
        // Not called again; removed with its object.
        mapping_->removing = true;
        return {};
    }
    return TakeMapping();
}

HRESULT CClientObject::MapAddress(uint32_t address, uint32_t flags, platform::IEngineSink* sink) {
    // Asked of the sink before the lock: nothing that reaches into a client's
    // object runs under it.
    const platform::PeerConnection peer = sink ? platform::PeerConnection::Of(sink) : platform::PeerConnection();
    platform::ComPtr<platform::IEngineSink> old;  // released after the lock
    std::unique_lock<std::mutex> lock(state_->clientLock);
    Touch();
    // A program whose connection was kicked out comes back on a new one at
    // once; for a while it gets none of the frames it stalled. Refused before
    // anything is touched: a mapping it already had elsewhere keeps working.
    if (sink && address != 0 && peer && state_->RefusesAfterKickOut(peer, address)) return platform::E_UNEXPECTED;
    // The existing mapping is dropped before the checks below. A refused request therefore leaves
    // this client with no mapping, and this client's old mapping can never conflict with the new
    // one.
    old = RemoveMapping(lock);
    // A null sink or address 0 is an unmap request: it ends here with S_OK.
    if (!sink || address == 0) return platform::S_OK;
    // For example, if client A holds 0x2999 without MAP_SHARED, client B's request for 0x2999
    // without MAP_SHARED is refused. Requests that set MAP_SHARED skip this check.
    if (!(flags & platform::MAP_SHARED)) {
        for (const CClientObject* other : state_->clients) {
            const auto& m = other->mapping_;
            if (m && m->address == address && !(m->flags & platform::MAP_SHARED)) {
                support::LogPrintf('c',
                                   "*ComServer address[%4.4X] t[Client has been refused to map the address. Address "
                                   "already in use.]",
                                   address);
                return platform::E_UNEXPECTED;
            }
        }
    }
    state_->mappedCount.fetch_add(1);
    CountMappedAddress(address, +1, flags);
    support::LogPrintf('c', "ComServer: address[%4.4X] aFlags[%8.8X] handle[%8.8" PRIXPTR "] t[Client has been mapped]",
                       address, flags, reinterpret_cast<uintptr_t>(sink));
    // Each mapping gets a new id from nextMappingId, even for the same sink, so
    // SinkInCallElsewhere can tell a re-mapping from the old one.
    mapping_ = AddressMapping{address, flags, platform::ComPtr<platform::IEngineSink>(sink), state_->nextMappingId++,
                              false, peer};
    return platform::S_OK;
}

HRESULT CClientObject::Transact(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) {
    Touch();
    if (replyLength) *replyLength = 0;
    // An empty or inconsistent frame is the keep-alive.
    if (!frame || length == 0 || length != frame[2]) return platform::S_OK;
    // portLock is held shared for the whole transaction, so no exclusive holder of portLock can
    // run meanwhile.
    std::shared_lock<std::shared_mutex> port(state_->portLock);
    if (!state_->port) return platform::E_UNEXPECTED;
    const int result = state_->port->Transact(frame, reply);
    if (result != BUS_OK) return platform::E_UNEXPECTED;
    // The reply length is the reply's own byte 2. reply may be null when the caller wants no
    // reply.
    if (replyLength) *replyLength = reply ? reply[2] : 0;
    return platform::S_OK;
}

HRESULT CClientObject::GetModuleStatus(uint32_t address, platform::ModuleStatusWords* status) {
    Touch();
    if (!status) return platform::E_POINTER;
    const std::array<uint32_t, 4> words = state_->table.GetStatusWords(address);
    std::copy(words.begin(), words.end(), status->word);
    return platform::S_OK;
}

HRESULT CClientObject::ListModules(uint32_t /*reserved*/, uint32_t* count, platform::ModuleListEntry* entries) {
    Touch();
    if (!count) return platform::E_POINTER;
    *count = 0;
    if (!entries) return platform::E_POINTER;
    std::array<ModuleListItem, kMaxListedModules> items{};
    // Items are gathered into kMaxListedModules slots and all n are copied, so entries must have
    // room for that many.
    const size_t n = state_->table.ListModules(items);
    for (size_t i = 0; i < n; ++i) {
        entries[i].address = items[i].address;
        std::memcpy(entries[i].type, items[i].type.data(), sizeof entries[i].type);
    }
    *count = static_cast<uint32_t>(n);
    return platform::S_OK;
}

HRESULT CClientObject::GetProperties(const char* query, char** text) {
    if (!text) return platform::E_POINTER;
    *text = nullptr;
    if (!query) return kNoSuchProperty;
    std::optional<std::string> result = state_->table.GetProperties(query);
    if (!result) return kNoSuchProperty;
    *text = platform::TaskStrDup(*result);
    return *text ? platform::S_OK : platform::E_OUTOFMEMORY;
}

}  // namespace engine
