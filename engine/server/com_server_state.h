#pragma once
// What the COM server's objects share: the client list with its lock, the
// counts for the main window, the module table and the current port.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/com/engine_interfaces.h"

namespace engine {

class CBusPort;
class CClientObject;
class CModuleTable;

struct ComServerState {
    explicit ComServerState(CModuleTable& moduleTable) : table(moduleTable) {}

    // Held while sinks run; re-entrant, so that a sink may create and release
    // client objects inside its call. Nests outside the module-table lock.
    std::recursive_mutex clientLock;
    std::vector<CClientObject*> clients;  // in order of creation
    uint64_t nextSerial = 1;
    uint64_t nextMappingId = 1;
    std::atomic<size_t> clientCount{0};
    std::atomic<size_t> mappedCount{0};

    CModuleTable& table;

    // The bus port while the server runs; requests hold it shared, stopping
    // clears it exclusively, so no request is still on the port when it closes.
    std::shared_mutex portLock;
    CBusPort* port = nullptr;

    // Stopping: distribution calls no further sink. The sinks in a call are
    // kept aside from the client-list lock (which the call holds), so that
    // the stop can cut a call into another process short.
    std::atomic<bool> stopping{false};
    std::mutex callMutex;
    std::vector<platform::IEngineSink*> sinksInCall;  // each held by its caller

    // The client with this pointer and serial when it is still listed.
    CClientObject* FindListed(const CClientObject* client, uint64_t serial) const;
};

}  // namespace engine
