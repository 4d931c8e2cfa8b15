#include "engine/server/com_server.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/link/bus_port.h"
#include "engine/link/frame_distribution.h"
#include "engine/server/client_object.h"
#include "engine/server/com_server_state.h"
#include "engineclient/bus_frame.h"
#include "platform/com/class_registry.h"
#include "platform/ini/ini.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"
#include "support/log_writer.h"

namespace engine {
namespace {

using platform::HRESULT;

class CEngineClassFactory final : public platform::ComObject<CEngineClassFactory, platform::IClassFactory> {
public:
    explicit CEngineClassFactory(std::shared_ptr<ComServerState> state) : state_(std::move(state)) {}

    HRESULT CreateInstance(platform::IUnknown* outer, const platform::IID& iid, void** out) override {
        if (!out) return platform::E_POINTER;
        *out = nullptr;
        if (outer) return platform::CLASS_E_NOAGGREGATION;
        const bool link = iid == platform::IUnknown::kIID || iid == platform::IEngineLink::kIID;
        if (!link && iid != platform::IEngineProperties::kIID) {
            support::LogPrintf('*', "IClassFactory got a request for unknown interface -- e[E_NOINTERFACE] i[%s]",
                               platform::GuidToString(iid).c_str());
            return platform::E_NOINTERFACE;
        }
        CClientObject* client = nullptr;
        try {
            client = CClientObject::Create(state_);
        } catch (const std::bad_alloc&) {
            return platform::E_OUTOFMEMORY;
        }
        // The object's first reference is the caller's.
        if (link)
            *out = static_cast<platform::IEngineLink*>(client);
        else
            *out = static_cast<platform::IEngineProperties*>(client);
        return platform::S_OK;
    }
    HRESULT LockServer(platform::BOOL) override { return platform::S_OK; }

private:
    std::shared_ptr<ComServerState> state_;
};

// The clients still alive, each with a reference the caller gives up.
std::vector<platform::ComPtr<platform::IUnknown>> ReferencedClients(ComServerState& state,
                                                                    int64_t idleBefore = INT64_MAX) {
    std::vector<platform::ComPtr<platform::IUnknown>> clients;
    std::lock_guard<std::mutex> lock(state.clientLock);
    for (CClientObject* c : state.clients) {
        if (c->LastActivity() < idleBefore && c->TryAddRef())
            clients.push_back(platform::ComPtr<platform::IUnknown>::Adopt(c->Identity()));
    }
    return clients;
}

// The connections of the sinks mapped in another process, each once.
std::vector<platform::PeerConnection> SinkPeers(ComServerState& state) {
    std::vector<platform::PeerConnection> peers;
    std::lock_guard<std::mutex> lock(state.clientLock);
    for (CClientObject* c : state.clients) {
        const auto& m = c->Mapping();
        if (m && m->peer && std::find(peers.begin(), peers.end(), m->peer) == peers.end()) peers.push_back(m->peer);
    }
    return peers;
}

CClientObject* AsClient(platform::IUnknown* identity) {
    return static_cast<CClientObject*>(static_cast<platform::IEngineLink*>(identity));
}

// Runs f on the current port, if any, holding it only for that call (never
// across a sink's call, which may make requests of its own).
template <class F>
void WithPort(ComServerState& state, F&& f) {
    std::shared_lock<std::shared_mutex> lock(state.portLock);
    if (state.port) f(*state.port);
}

// One sink call of distribution, listed for the stop while it runs; none
// starts once the server stops.
class SinkCall {
public:
    SinkCall(ComServerState& state, platform::IEngineSink* sink) : state_(state), sink_(sink) {
        std::lock_guard lock(state_.callMutex);
        if (state_.stopping) return;
        state_.sinksInCall.push_back(sink_);
        started_ = true;
    }
    ~SinkCall() {
        if (!started_) return;
        std::lock_guard lock(state_.callMutex);
        auto it = std::find(state_.sinksInCall.begin(), state_.sinksInCall.end(), sink_);
        if (it != state_.sinksInCall.end()) state_.sinksInCall.erase(it);
    }
    SinkCall(const SinkCall&) = delete;
    SinkCall& operator=(const SinkCall&) = delete;
    bool Started() const { return started_; }

private:
    ComServerState& state_;
    platform::IEngineSink* sink_;
    bool started_ = false;
};

struct WalkEntry {
    CClientObject* client;
    uint64_t serial;
    uint64_t mappingId;
};

// The sink's call as distribution makes it: into another process with a
// deadline, in this one without (its database work delays the reply, as the
// module expects).
HRESULT CallOnFrame(platform::IEngineSink* sink, bool remote, const uint8_t* frame, uint8_t* replyLength,
                    uint8_t* reply) {
    if (remote) {
        platform::ScopedCallDeadline deadline(platform::kPeerDeadlineMs);
        return sink->OnFrame(frame[2], frame, replyLength, reply);
    }
    try {
        return sink->OnFrame(frame[2], frame, replyLength, reply);
    } catch (...) {
        return platform::E_UNEXPECTED;  // an in-process sink must not throw into the engine
    }
}

// A peer that stalled distribution, or answered where only a reply to the PC
// may go: its whole connection ends (every client object, mapping and call
// of it, not just the one whose sink it was), so the walk meets none of its
// other mappings, and the program behind it may map no address for a while.
void KickOutPeer(ComServerState& state, const platform::PeerConnection& peer, const std::string& line) {
    support::LogWrite('*', line);
    std::vector<platform::ComPtr<platform::IEngineSink>> sinks;  // released after the lock
    {
        std::lock_guard<std::mutex> lock(state.clientLock);
        state.RememberKickOut(peer);
        for (CClientObject* c : state.clients) {
            if (auto sink = c->RemoveMappingOf(peer)) sinks.push_back(std::move(sink));
        }
    }
    // Closed first: the sinks' releases then send nothing to a peer that may
    // not read.
    peer.Abort();
    sinks.clear();
}

// The kick-out's line; fields (" to[XXXX]") go between the peer and the text.
std::string KickOutLine(uint32_t address, const platform::PeerConnection& peer, const std::string& fields,
                        const char* why) {
    char head[64];
    std::snprintf(head, sizeof head, "ComServer address[%4.4X] peer[", address);
    return head + peer.Name() + "]" + fields + " t[Client has been kicked out: " + why + "]";
}

// The first byte in which two frames differ, as " byte[N] XX/YY" ("" when
// none does); PIN bytes are never shown.
std::string FirstDifference(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
    const bool pin = HoldsValidationRequest(a) || HoldsValidationRequest(b);
    const size_t n = std::max(aLength, bLength);
    for (size_t i = 0; i < n; ++i) {
        const int x = i < aLength ? a[i] : -1;
        const int y = i < bLength ? b[i] : -1;
        if (x == y) continue;
        char xs[4] = "--", ys[4] = "--";
        if (pin && i >= 7 && i < 23) {
            std::snprintf(xs, sizeof xs, "**");
            std::snprintf(ys, sizeof ys, "**");
        } else {
            if (x >= 0) std::snprintf(xs, sizeof xs, "%2.2X", x);
            if (y >= 0) std::snprintf(ys, sizeof ys, "%2.2X", y);
        }
        char text[48];
        std::snprintf(text, sizeof text, " byte[%zu] %s/%s", i, xs, ys);
        return text;
    }
    return "";
}

// A reply goes out only while the exchange is still the asker's: once another
// module's question (or a frame cut on the line, whose sender may wait) came
// after the asked frame, that module would take the reply, so it is withheld,
// the fill ends as for a sink that sent nothing, and a keep-allocation
// mapping's reply is kept for the asker's resend. The port takes the last
// look right before the reply's first byte; a frame that starts after it
// still meets the reply. A reply whose echo did not come back whole (cut,
// spoiled, not heard) or that never left is kept the same way: the engine
// cannot tell whether the asker took it, and an asker that did not sends the
// same frame again, which its sink would take for a new one. A reply whose
// echo came back whole is not kept: a later frame with its bytes is new.
void SendReplyToTheAsker(ComServerState& state, const uint8_t* frame, const uint8_t* reply, bool keep,
                         int64_t askedAtMs) {
    LineIntrusion other;
    bool withheld = false;
    int result = BUS_OFFLINE;
    const int64_t beganMs = platform::NowMs();
    // A reply to 0x0000 switches keep-allocation off by itself, sent or not.
    WithPort(state, [&](CBusPort& port) { result = port.ReplyToTheAsker(reply, &withheld, &other); });
    if ((withheld || result != BUS_OK) && state.stopping) {
        // The stop waited for this call so that its reply would go: a record
        // stored now and not acknowledged comes again to the next engine.
        support::LogPrintf('*', "Net: reply to the frame to [%4.4X] not sent in the stop: reason[%s] after [%lld] ms",
                           BusFrame::Address(frame), withheld ? "Withheld" : BusResultText(result),
                           static_cast<long long>(platform::NowMs() - beganMs));
    }
    if (withheld) {
        const size_t length = frame[BusFrame::kLength];
        char to[16] = "????";
        if (other.length >= 2) std::snprintf(to, sizeof to, "%4.4X", BusFrame::Address(other.bytes));
        const char* kind = other.cut ? "a cut frame" : other.coming ? "a frame coming" : "a frame";
        support::LogPrintfAsync('P', "Net: reply to the frame to [%4.4X] withheld: another module may wait for it (%s to [%s],%s)",
                                BusFrame::Address(frame), kind, to,
                                FirstDifference(frame, length, other.bytes, other.length).c_str());
    } else if (result == BUS_OK) {
        return;  // its echo came back whole: the asker has it
    } else if (keep) {
        support::LogPrintfAsync('P', "Net: reply to the frame to [%4.4X] kept for its resend: reason[%s]",
                                BusFrame::Address(frame), BusResultText(result));
    }
    if (!keep) return;
    if (const std::optional<uint16_t> dropped =
            state.kept.Keep(frame, reply, askedAtMs, platform::NowMs(), state.moduleWaitMs.load(), withheld)) {
        support::LogPrintfAsync('P', "Net: kept reply to the frame to [%4.4X] dropped: %zu replies kept",
                                *dropped, CKeptReplies::kCapacity);
    }
}

// One distribution, as the kept replies count it: the line is held from its
// beginning to its end, whatever it does (a module that asks meanwhile is
// not distributed and asks again after its wait).
class LineHeld {
public:
    LineHeld(CKeptReplies& kept, int64_t nowMs) : kept_(kept) { kept_.DistributionBegins(nowMs); }
    ~LineHeld() { kept_.DistributionEnds(platform::NowMs()); }
    LineHeld(const LineHeld&) = delete;
    LineHeld& operator=(const LineHeld&) = delete;

private:
    CKeptReplies& kept_;
};

// The asker's resend of a frame whose reply was kept: answered with that
// reply, no sink asked again; kept once more when it does not get through
// either (it is taken from the kept ones, so each resend sends it at most
// once, and goes when the distribution ends unless kept again). True when it
// was.
bool AnswerFromTheKeptReply(ComServerState& state, const uint8_t* frame, int64_t askedAtMs) {
    uint8_t reply[platform::kEngineBufferSize];
    if (!state.kept.Take(frame, askedAtMs, reply)) return false;
    support::LogPrintfAsync('P', "Net: frame to [%4.4X] answered with the reply kept for it",
                            BusFrame::Address(frame));
    SendReplyToTheAsker(state, frame, reply, true, askedAtMs);
    return true;
}

// One entry of the walk: checked and its sink referenced under the client-list
// lock, called outside it. A mapping removed meanwhile waits for this call.
void CallSink(ComServerState& state, const WalkEntry& entry, const uint8_t* frame, uint8_t* reply,
              int64_t askedAtMs) {
    platform::ComPtr<platform::IEngineSink> sink;
    platform::PeerConnection peer;
    uint32_t address = 0;
    uint32_t flags = 0;
    {
        std::lock_guard<std::mutex> lock(state.clientLock);
        // Released, re-mapped or being unmapped since the walk began (by an
        // earlier sink of this frame or by any other thread): not called.
        CClientObject* client = state.FindListed(entry.client, entry.serial);
        if (!client) return;
        const auto& m = client->Mapping();
        if (!m || m->id != entry.mappingId || m->removing) return;
        // Its connection is gone (kicked out, or the peer left): nobody answers there.
        if (m->peer.Closed()) return;
        address = m->address;
        flags = m->flags;
        sink = m->sink;
        peer = m->peer;
        client->Touch();
        state.callMappingId = entry.mappingId;
        state.callThread = std::this_thread::get_id();
    }
    const bool keep = (flags & platform::MAP_KEEP_ALLOCATION) != 0;
    if (keep) WithPort(state, [](CBusPort& port) { port.SetKeepAllocation(true); });
    uint8_t replyLength = 0;
    reply[2] = 0;
    HRESULT hr = platform::E_UNEXPECTED;
    const bool remote = static_cast<bool>(peer);
    {
        SinkCall call(state, sink.Get());
        if (call.Started()) hr = CallOnFrame(sink.Get(), remote, frame, &replyLength, reply);
    }
    const bool answered = hr == platform::S_OK && replyLength != 0 && replyLength == reply[2];
    // Only a reply to the PC may go: the module that asked waits for it with
    // the bus given to it. A frame to a module would be a request, which waits
    // for the bus this very distribution holds.
    const uint16_t replyTo = answered ? BusFrame::Address(reply) : 0;
    if (answered && replyTo == ADDRESS_REPLY) {
        SendReplyToTheAsker(state, frame, reply, keep, askedAtMs);
    } else if (keep) {
        WithPort(state, [](CBusPort& port) { port.SetKeepAllocation(false); });
    }
    const bool stalled = remote && hr == platform::RPC_E_TIMEOUT;
    const bool strayReply = answered && replyTo != ADDRESS_REPLY;
    // The reference goes before the call counts as ended: whoever waits for
    // it to remove the mapping may unload the sink's code next.
    sink.Reset();
    bool logStray = false;
    {
        std::lock_guard<std::mutex> lock(state.clientLock);
        state.callMappingId = 0;
        state.callThread = {};
        // A plug-in's fault, not a peer's: told once, and its sink stays.
        if (strayReply && !remote) {
            CClientObject* client = state.FindListed(entry.client, entry.serial);
            auto* m = client ? &client->Mapping() : nullptr;
            if (m && *m && (*m)->id == entry.mappingId && !(*m)->strayReplyLogged) {
                (*m)->strayReplyLogged = true;
                logStray = true;
            }
        }
    }
    state.callEnded.notify_all();
    if (logStray) {
        support::LogPrintf('*', "ComServer address[%4.4X] to[%4.4X] t[A sink in the engine replied to a module "
                                "address: the reply was not sent]",
                           address, replyTo);
    }
    if (stalled) {
        KickOutPeer(state, peer, KickOutLine(address, peer, "", "its sink did not answer in time"));
    } else if (remote && strayReply) {
        char to[16];
        std::snprintf(to, sizeof to, " to[%4.4X]", replyTo);
        KickOutPeer(state, peer, KickOutLine(address, peer, to, "its sink replied to a module address"));
    }
}

}  // namespace

ComServerSettings ReadComServerSettings(const std::string& iniFile) {
    ComServerSettings settings;
    settings.kickOutIdleClients =
        std::atoi(platform::Ini::GetString("Net", "DisableClientTimeout", "1", iniFile).c_str()) == 0;
    settings.moduleWaitMs = engineclient::ReadModuleWait(iniFile).ms;
    return settings;
}

void DistributeFrameTo(ComServerState& state, const uint8_t* frame) {
    const uint32_t destination = BusFrame::Address(frame);
    std::lock_guard<std::mutex> oneFrame(state.distributionMutex);
    // A snapshot: clients come and go, and map and unmap, while the sinks run.
    std::vector<WalkEntry> walk;
    {
        std::lock_guard<std::mutex> lock(state.clientLock);
        for (CClientObject* c : state.clients) {
            const auto& m = c->Mapping();
            if (m && m->address == destination) walk.push_back({c, c->Serial(), m->id});
        }
    }
    const int64_t askedAtMs = platform::NowMs();
    const LineHeld held(state.kept, askedAtMs);
    if (!walk.empty() && AnswerFromTheKeptReply(state, frame, askedAtMs)) return;
    uint8_t reply[platform::kEngineBufferSize];
    for (const WalkEntry& entry : walk) CallSink(state, entry, frame, reply, askedAtMs);
}

CComServer::CComServer(CModuleTable& table)
    : state_(std::make_shared<ComServerState>(table)),
      factory_(platform::MakeCom<CEngineClassFactory>(state_)) {}

CComServer::~CComServer() { Stop(); }

bool CComServer::Start(CBusPort& port, const ComServerSettings& settings) {
    if (Running()) return true;
    settings_ = settings;
    uint32_t cookie = 0;
    if (platform::FAILED(platform::RegisterClassObject(platform::CLSID_Engine, factory_.Get(), settings.classContext,
                                                       &cookie))) {
        support::LogWrite('*', "ComServer: t[CoRegisterClassObject]");
        return false;
    }
    cookie_ = cookie;
    state_->stopping = false;
    state_->moduleWaitMs = settings.moduleWaitMs;
    {
        std::unique_lock<std::shared_mutex> lock(state_->portLock);
        state_->port = &port;
    }
    std::shared_ptr<ComServerState> state = state_;
    SetFrameDistributor([state](const uint8_t* frame) { DistributeFrameTo(*state, frame); });
    // A copy its module sent while another frame was being distributed: the
    // module heard nothing and sends again a wait later, so a reply kept for
    // those bytes waits for that.
    SetUndistributedFrameHook([state](const uint8_t* frame, int64_t arrivedMs) {
        if (state->kept.Renew(frame, arrivedMs, state->moduleWaitMs.load())) {
            support::LogPrintfAsync('P', "Net: reply kept for the frame to [%4.4X] renewed: its copy came during "
                                         "another distribution",
                                    BusFrame::Address(frame));
        }
    });
    stop_.Reset();
    thread_ = platform::StartThread("ComServer Thread", [this] { ThreadMain(); });
    return true;
}

void CComServer::StopDistribution() {
    std::lock_guard lock(state_->callMutex);
    state_->stopping = true;
    for (platform::IEngineSink* sink : state_->sinksInCall) platform::AbortProxyConnection(sink);
}

void CComServer::Stop() {
    if (!Running()) return;
    platform::RevokeClassObject(cookie_);
    cookie_ = 0;
    StopDistribution();
    // The engine is ending: every peer that holds a sink is closed first, so
    // that releasing its sinks below sends nothing to a peer that may not read.
    for (const platform::PeerConnection& peer : SinkPeers(*state_)) peer.Abort();
    for (auto& client : ReferencedClients(*state_)) {
        support::LogPrintf('c', "ComServer address[%4.4X] t[Client has been kicked out due to server closedown]", 0);
        platform::DisconnectObject(client.Get());
    }
    stop_.Set();
    if (thread_.joinable()) thread_.join();
    SetFrameDistributor(nullptr);
    SetUndistributedFrameHook(nullptr);
    std::unique_lock<std::shared_mutex> lock(state_->portLock);
    state_->port = nullptr;
}

void CComServer::DistributeFrame(const uint8_t* frame) { DistributeFrameTo(*state_, frame); }

size_t CComServer::GetClientObjectCount() const { return state_->clientCount.load(); }
size_t CComServer::GetMappedAddressCount() const { return state_->mappedCount.load(); }

void CComServer::ThreadMain() {
    platform::RaiseToRealtime();
    CBusPort* port = state_->port;
    int64_t nextCheck = platform::NowMs() + settings_.checkIntervalMs;
    for (;;) {
        int64_t timeout = platform::kInfinite;
        if (settings_.kickOutIdleClients) timeout = std::max<int64_t>(0, nextCheck - platform::NowMs());
        const int which = platform::WaitAny({&FrameReceivedEvent(), &stop_}, timeout);
        if (which == 1) break;
        if (which == 0 && port) DistributeReceivedFrames(*port);
        if (settings_.kickOutIdleClients && platform::NowMs() > nextCheck) {
            KickOutIdleClients();
            nextCheck = platform::NowMs() + settings_.checkIntervalMs;
        }
    }
}

void CComServer::KickOutIdleClients() {
    // What a kicked-out object held is let go of on the RPC's reaper: a sink's
    // release writes to its peer, which may have stopped reading, and this
    // thread distributes every frame.
    std::vector<platform::ComPtr<platform::IUnknown>> remote;
    std::vector<platform::ComPtr<platform::IEngineSink>> sinks;
    for (auto& identity : ReferencedClients(*state_, platform::NowMs() - settings_.idleTimeoutMs)) {
        std::string addresses;
        {
            std::lock_guard<std::mutex> lock(state_->clientLock);
            if (const auto& m = AsClient(identity.Get())->Mapping()) {
                char text[16];
                std::snprintf(text, sizeof text, "[%4.4X]", m->address);
                addresses = text;
            }
        }
        support::LogPrintf('c', "ComServer addresslist[ %s ] t[Client has been kicked out due to timeout]",
                           addresses.c_str());
        // Remote proxies fail from now on; clients inside the engine keep
        // their direct pointers and are not affected.
        size_t released = 0;
        platform::DisconnectObject(identity.Get(), &released);
        if (released == 0) continue;
        {
            std::lock_guard<std::mutex> lock(state_->clientLock);
            if (auto sink = AsClient(identity.Get())->RemoveMappingNow()) sinks.push_back(std::move(sink));
        }
        remote.push_back(std::move(identity));
    }
    if (remote.empty()) return;
    platform::ReleaseOnReaper([sinks = std::move(sinks), remote = std::move(remote)]() mutable {
        sinks.clear();
        remote.clear();
    });
}

}  // namespace engine
