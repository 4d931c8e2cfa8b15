#pragma once
// The engine's COM server: the class factory of the engine class, the client
// objects with their address mappings, the distribution of received frames
// to the mapped sinks (with the sink's reply sent on the bus), the ComServer
// thread and the disconnection of idle clients and of all clients at stop.

#include <cstdint>
#include <memory>
#include <thread>

#include "engineclient/module_wait.h"
#include "platform/com/engine_interfaces.h"
#include "platform/sync/event.h"

namespace engine {

class CBusPort;
class CModuleTable;
struct ComServerState;

struct ComServerSettings {
    // [Net] DisableClientTimeout = 0 switches the idle kick-out on.
    bool kickOutIdleClients = false;
    int64_t idleTimeoutMs = 90000;
    int64_t checkIntervalMs = 5000;
    // Class contexts of the registration (in-process, local and remote server).
    uint32_t classContext = platform::CLSCTX_INPROC_SERVER | platform::CLSCTX_LOCAL_SERVER |
                            platform::CLSCTX_REMOTE_SERVER;
    // How long a module waits for its reply before it sends the same frame
    // again: a withheld reply is kept for that resend until 1 s after the
    // later of its withholding and its question's distribution plus this.
    int64_t moduleWaitMs = engineclient::kDefaultModuleWaitMs;
};

// Reads [Net] DisableClientTimeout (default "1") and ModuleWait from the
// system INI file.
ComServerSettings ReadComServerSettings(const std::string& iniFile);

class CComServer {
public:
    explicit CComServer(CModuleTable& table);
    ~CComServer();  // stops
    CComServer(const CComServer&) = delete;
    CComServer& operator=(const CComServer&) = delete;

    // Registers the class for the run on this port and starts the ComServer
    // thread. False (logged '*' "ComServer: t[CoRegisterClassObject]") when
    // the class cannot be registered; the run goes on without clients.
    bool Start(CBusPort& port, const ComServerSettings& settings);
    // The engine is stopping: no further sink is called, and a call into a
    // sink in another process that is in flight fails at once (else it would
    // hold the distribution up to its deadline). Stop does it too.
    void StopDistribution();
    // Revokes the class, disconnects every client, joins the thread and lets
    // go of the port. Harmless when not started.
    void Stop();
    bool Running() const { return cookie_ != 0; }

    // Hands one received frame to every sink mapped on its destination (the
    // ComServer thread does it for the serial port, the kernel-driver port's
    // read thread through the distribution hook), one sink after the other,
    // none with the client-list lock held.
    void DistributeFrame(const uint8_t* frame);

    size_t GetClientObjectCount() const;
    size_t GetMappedAddressCount() const;
    // The class factory (also registered in-process while running).
    platform::IClassFactory* ClassFactory() const { return factory_.Get(); }

private:
    void ThreadMain();
    void KickOutIdleClients();

    std::shared_ptr<ComServerState> state_;
    platform::ComPtr<platform::IClassFactory> factory_;
    ComServerSettings settings_;
    uint32_t cookie_ = 0;
    platform::Event stop_{true};
    std::jthread thread_;
};

// The distribution rules on one frame, shared by the server and its tests.
void DistributeFrameTo(ComServerState& state, const uint8_t* frame);

}  // namespace engine
