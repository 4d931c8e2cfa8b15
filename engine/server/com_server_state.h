#pragma once
// What the COM server's objects share: the client list with its lock, the
// sink call that distribution has in progress, the counts for the main
// window, the module table and the current port.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/kept_replies.h"
#include "engineclient/module_wait.h"
#include "platform/com/class_registry.h"
#include "platform/com/engine_interfaces.h"

namespace engine {

class CBusPort;
class CClientObject;
class CModuleTable;

// How long a program whose peer connection was kicked out is refused MapAddress.
constexpr int64_t kKickedOutRefusalMs = 60000;

struct ComServerState {
    explicit ComServerState(CModuleTable& moduleTable) : table(moduleTable) {}

    // Guards the client list, the mappings and the sink call in progress. No
    // sink is called with it held: a sink that takes its time (or never
    // returns) must not hold up new clients, mappings, the kick-out or the
    // stop. Nothing that may call back into the server (a sink's release
    // among it) runs under it either, so it is not re-entrant. Nests outside
    // the module-table lock.
    std::mutex clientLock;
    std::vector<CClientObject*> clients;  // in order of creation
    uint64_t nextSerial = 1;
    uint64_t nextMappingId = 1;
    std::atomic<size_t> clientCount{0};
    std::atomic<size_t> mappedCount{0};

    // One frame at a time, whichever thread distributes it, and within it
    // one sink after the other: the sinks rely on never running together.
    std::mutex distributionMutex;
    // The mapping whose sink distribution is calling (0: none) and the thread
    // that calls it, under clientLock; callEnded is notified when it returns.
    uint64_t callMappingId = 0;
    std::thread::id callThread;
    std::condition_variable callEnded;

    CModuleTable& table;

    // Replies withheld from a module that no longer had the line, for its
    // resend; and how long a module waits before it sends again.
    CKeptReplies kept;
    std::atomic<int64_t> moduleWaitMs{engineclient::kDefaultModuleWaitMs};

    // The bus port while the server runs; requests hold it shared, stopping
    // clears it exclusively, so no request is still on the port when it closes.
    std::shared_mutex portLock;
    CBusPort* port = nullptr;

    // Stopping: distribution calls no further sink. The sinks in a call are
    // kept aside under their own lock, so that the stop can cut a call into
    // another process short.
    std::atomic<bool> stopping{false};
    std::mutex callMutex;
    std::vector<platform::IEngineSink*> sinksInCall;  // each held by its caller

    // Programs whose connection was kicked out, by origin (a process of this
    // PC, another PC's address), and until when they may map no address.
    struct KickedOut {
        int64_t untilMs = 0;
        bool refusalLogged = false;
    };
    std::map<std::string, KickedOut> kickedOut;  // under clientLock

    // Under clientLock: the program behind this connection may map no
    // address for kKickedOutRefusalMs.
    void RememberKickOut(const platform::PeerConnection& peer);
    // Under clientLock: true while the program behind this connection is
    // refused; the first refusal after a kick-out is logged.
    bool RefusesAfterKickOut(const platform::PeerConnection& peer, uint32_t address);

    // The client with this pointer and serial when it is still listed.
    CClientObject* FindListed(const CClientObject* client, uint64_t serial) const;
    // Under clientLock: distribution is calling the sink of this mapping on
    // another thread than the caller's.
    bool SinkInCallElsewhere(uint64_t mappingId) const {
        return callMappingId == mappingId && callThread != std::this_thread::get_id();
    }
};

}  // namespace engine
