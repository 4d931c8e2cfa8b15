/*
 * Keeps the process's class objects in one registry keyed by cookie, and reaches a class in this
 * process, through a Unix socket on this PC, or through TLS over TCP on another PC.
 * RegisterClassObject stores a Registration and, depending on its class context, starts a Unix
 * listener and, when remote access is on, a TLS listener. The registry mutex guards the map, the
 * cookie counter and every Find. Incoming connections use LookupForConnection, which hands out a
 * class object only when the registration allows that kind of connection. GetClassObject prefers
 * an in-process object; otherwise ConnectRemoteClass dials and then runs the client hello within
 * one deadline.
 */
#include "platform/com/class_registry.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "platform/com/rpc_connection.h"
#include "platform/com/rpc_listener.h"
#include "platform/com/rpc_settings.h"
#include "platform/fs/rundir.h"
#include "platform/log/log_hook.h"
#include "platform/time/clock.h"

namespace platform {

using rpc::ConnKind;
using rpc::Connection;
using rpc::Listener;

namespace {

constexpr int kConnectTimeoutMs = 10000;

struct Registration {
  CLSID clsid;
  ComPtr<IUnknown> object;
  uint32_t clsctx = 0;
  std::unique_ptr<Listener> local;
  std::unique_ptr<Listener> remote;
  uint16_t remotePort = 0;
};

struct Registry {
  std::mutex m;
  // Keyed by cookie, not by CLSID, so Find scans every entry. The duplicate check in
  // RegisterClassObject keeps at most one registration per CLSID.
  std::map<uint32_t, std::shared_ptr<Registration>> byCookie;
  // Starts at 1, so 0 never names a registration and can stand for "no cookie".
  uint32_t nextCookie = 1;
};

Registry& Reg() {
  static Registry* r = new Registry;  // outlives every plug-in and connection
  return *r;
}

// Linear scan with no locking of its own: callers hold Reg().m, as each caller here does.
std::shared_ptr<Registration> Find(const CLSID& clsid) {
  for (auto& [cookie, r] : Reg().byCookie) {
    if (r->clsid == clsid) return r;
  }
  return nullptr;
}

// Installed as the runtime's class lookup. A kind of connection the registration does not allow
// yields an empty pointer. For example, clsctx 0x4 asked for by a remote connection needs 0x10,
// and 0x4 & 0x10 is 0.
ComPtr<IUnknown> LookupForConnection(const CLSID& clsid, ConnKind kind) {
  std::lock_guard lock(Reg().m);
  auto r = Find(clsid);
  if (!r) return {};
  uint32_t need = kind == ConnKind::kLocal ? CLSCTX_LOCAL_SERVER : CLSCTX_REMOTE_SERVER;
  return (r->clsctx & need) ? r->object : ComPtr<IUnknown>();
}

// The total for unkeyed connections comes from UnkeyedShare rather than from a setting of its own.
rpc::ListenerLimits Limits(const RpcSettings& s) {
  rpc::ListenerLimits limits;
  limits.caps = {s.maxConnections, s.maxConnectionsPerPeer};
  limits.unkeyed.perAddress = s.maxUnkeyedPerAddress;
  limits.unkeyed.total = UnkeyedShare(s);
  return limits;
}

// A failure at the key file, the TLS context or the port is logged and returns null. The
// registration still succeeds, but it serves only locally. *port receives the port that ListenTcp
// reports.
std::unique_ptr<Listener> StartRemote(const RpcSettings& s, uint16_t* port) {
  std::vector<uint8_t> key;
  std::string why;
  if (!rpc::LoadPskKeyFile(s.keyFile, &key, &why)) {
    PlatformLog('*', "RPC: t[Remote access is off: %s]", why.c_str());
    return nullptr;
  }
  auto ctx = rpc::MakeTlsContext(true, key, &why);
  // The key bytes are wiped once the context has been built from them, whether or not that
  // succeeded.
  std::fill(key.begin(), key.end(), 0);
  if (!ctx) {
    PlatformLog('*', "RPC: t[Remote access is off: %s]", why.c_str());
    return nullptr;
  }
  HRESULT hr;
  int fd = rpc::ListenTcp(s.remotePort, port, &hr);
  if (fd < 0) {
    PlatformLog('*', "RPC: t[Remote access is off: port %u cannot be used]", unsigned{s.remotePort});
    return nullptr;
  }
  PlatformLog('c', "RPC: t[Remote clients are served] port[%u]", unsigned{*port});
  return std::make_unique<Listener>(fd, ConnKind::kRemote, 0, std::move(ctx), "", Limits(s));
}

// A program with a log finds the reason there; one without (enginectl) would drop
// it, and its user would only learn that no engine answered.
void TellRefusedKey(const std::string& machine, const std::string& why) {
  if (GetLogHook()) {
    PlatformLog('*', "RPC: t[No connection to %s: %s]", machine.c_str(), why.c_str());
  } else {
    std::fprintf(stderr, "%s: no connection to %s: %s\n", program_invocation_short_name, machine.c_str(),
                 why.c_str());
  }
}

// With no server, this dials the class's Unix socket. Otherwise the server's port and key file
// override the RPC settings field by field, so a ServerInfo holding only a machine uses the
// process's port and key.
HRESULT ConnectRemoteClass(const CLSID& clsid, const ServerInfo* server, const IID& iid, void** out) {
  std::shared_ptr<Connection> conn;
  HRESULT hr = S_OK;
  // The whole connection, TCP and TLS and hello, within one time-out.
  const int64_t deadline = DeadlineAfter(kConnectTimeoutMs);
  if (!server) {
    auto t = rpc::ConnectUnix(LocalServerSocketPath(clsid), &hr);
    if (!t) return hr;
    conn = Connection::Create(std::move(t), false, ConnKind::kLocal);
  } else {
    RpcSettings s = GetRpcSettings();
    if (server->port) s.remotePort = server->port;
    if (!server->keyFile.empty()) s.keyFile = server->keyFile;
    std::vector<uint8_t> key;
    std::string why;
    // An unusable key is reported to the user and gives E_ACCESSDENIED, which is distinct from the
    // connect error of an unreachable machine.
    if (!rpc::LoadPskKeyFile(s.keyFile, &key, &why, rpc::KeyUse::kConnect)) {
      TellRefusedKey(server->machine, why);
      return E_ACCESSDENIED;
    }
    auto ctx = rpc::MakeTlsContext(false, key, &why);
    std::fill(key.begin(), key.end(), 0);
    if (!ctx) return E_FAIL;
    int fd = rpc::ConnectTcp(server->machine, s.remotePort, deadline, &hr);
    if (fd < 0) return hr;
    conn = Connection::Create(rpc::MakeTlsTransport(fd, std::move(ctx), server->machine), false,
                              ConnKind::kRemote);
  }
  // The time the connect used comes out of the hello's budget. The value is clamped so that a
  // deadline already passed gives a time-out of 0, never a negative one.
  const int64_t left = std::max<int64_t>(0, deadline - NowMs());
  if (hr = conn->StartClient(static_cast<int>(left)); FAILED(hr)) return hr;
  return conn->GetClassObject(clsid, iid, out);
}

}  // namespace

// The GUID's registry text without its braces names the socket: 38 characters give substr(1, 36).
std::string LocalServerSocketPath(const CLSID& clsid) {
  std::string id = GuidToString(clsid);
  return RunDir() + "/com-" + id.substr(1, id.size() - 2) + ".sock";
}

HRESULT RegisterClassObject(const CLSID& clsid, IUnknown* classObject, uint32_t clsctx, uint32_t* cookie) {
  if (!classObject || !cookie) return E_POINTER;
  *cookie = 0;
  // Installed on every registration attempt, before the lock is taken, even when the registration
  // then fails.
  rpc::runtime::SetClassLookup(&LookupForConnection);
  auto r = std::make_shared<Registration>();
  r->clsid = clsid;
  r->object = ComPtr<IUnknown>(classObject);
  r->clsctx = clsctx;
  std::lock_guard lock(Reg().m);
  // While the first registration of a CLSID stands, a second one in this process is refused.
  if (Find(clsid)) return CO_E_OBJISREG;
  RpcSettings s = GetRpcSettings();
  if (clsctx & CLSCTX_LOCAL_SERVER) {
    std::string dir = RunDir();
    gid_t group = 0;
    if (!rpc::ResolveAccessGroup(s.localGroup, dir, &group)) {
      PlatformLog('*', "RPC: t[Unknown group, only the owner may connect] group[%s]", s.localGroup.c_str());
      // The group -1 goes on to ListenUnix and Listener when the configured group cannot be
      // resolved.
      group = static_cast<gid_t>(-1);
    }
    std::string path = LocalServerSocketPath(clsid);
    HRESULT hr;
    int fd = rpc::ListenUnix(path, group, &hr);
    // Returning here comes before a cookie is assigned, so the Registration is discarded and
    // *cookie stays 0.
    if (fd < 0) return hr;
    r->local = std::make_unique<Listener>(fd, ConnKind::kLocal, group, nullptr, path, Limits(s));
  }
  // Remote serving needs both the class context and the remoteAccess setting. A null result from
  // StartRemote still lets the registration succeed.
  if ((clsctx & CLSCTX_REMOTE_SERVER) && s.remoteAccess) r->remote = StartRemote(s, &r->remotePort);
  *cookie = Reg().nextCookie++;
  Reg().byCookie[*cookie] = std::move(r);
  return S_OK;
}

HRESULT RevokeClassObject(uint32_t cookie) {
  std::shared_ptr<Registration> r;
  {
    // The entry is taken out under the lock, and the listeners are destroyed after the lock is
    // released, so their teardown never runs with the registry mutex held.
    std::lock_guard lock(Reg().m);
    auto it = Reg().byCookie.find(cookie);
    if (it == Reg().byCookie.end()) return CO_E_OBJNOTREG;
    r = std::move(it->second);
    Reg().byCookie.erase(it);
  }
  r->local.reset();
  r->remote.reset();
  return S_OK;
}

uint16_t RemoteServerPort(uint32_t cookie) {
  std::lock_guard lock(Reg().m);
  auto it = Reg().byCookie.find(cookie);
  // Returns 0 for an unknown cookie, and for a registration whose remote listener did not start,
  // whatever remotePort holds.
  return it == Reg().byCookie.end() || !it->second->remote ? 0 : it->second->remotePort;
}

// For example, clsctx CLSCTX_SERVER with the class registered in-process is answered by
// QueryInterface. CLSCTX_INPROC_SERVER alone, with nothing registered, gives REGDB_E_CLASSNOTREG
// without dialing anything.
HRESULT GetClassObject(const CLSID& clsid, uint32_t clsctx, const ServerInfo* server, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (server && server->machine.empty()) server = nullptr;
  if (!server) {
    ComPtr<IUnknown> object;
    {
      std::lock_guard lock(Reg().m);
      auto r = Find(clsid);
      if (r && (r->clsctx & CLSCTX_INPROC_SERVER) && (clsctx & CLSCTX_INPROC_SERVER)) object = r->object;
    }
    // QueryInterface runs after the registry lock is released, never while it is held.
    if (object) return object->QueryInterface(iid, out);
    if (!(clsctx & CLSCTX_LOCAL_SERVER)) return REGDB_E_CLASSNOTREG;
  } else if (!(clsctx & CLSCTX_REMOTE_SERVER)) {
    // Naming a machine without CLSCTX_REMOTE_SERVER is an argument error, not a
    // class-not-registered result.
    return E_INVALIDARG;
  }
  return ConnectRemoteClass(clsid, server, iid, out);
}

HRESULT DisconnectObject(IUnknown* object, size_t* released) {
  if (!object) return E_POINTER;
  // The lookup goes by identity, so any interface pointer of an object disconnects the same
  // exports.
  ComPtr<IUnknown> identity = IdentityOf(object);
  size_t n = rpc::runtime::DisconnectIdentity(identity.Get());
  if (released) *released = n;
  return S_OK;
}

void ReleaseOnReaper(std::function<void()> release) { rpc::runtime::Defer(std::move(release)); }

bool IsProxy(IUnknown* p) { return rpc::AsProxy(p) != nullptr; }

// The new deadline is set as it is, not combined with the one saved. The destructor puts the saved
// one back, so scopes must end in the reverse order of their creation.
ScopedCallDeadline::ScopedCallDeadline(int64_t timeoutMs)
    : previous_(rpc::CallDeadline()), deadline_(DeadlineAfter(timeoutMs)), notice_(deadline_) {
  rpc::SetCallDeadline(deadline_);
}

ScopedCallDeadline::~ScopedCallDeadline() { rpc::SetCallDeadline(previous_); }

// Empty for anything that is not a proxy. The shared pointer keeps the Connection alive while the
// handle lives.
PeerConnection PeerConnection::Of(IUnknown* p) {
  PeerConnection peer;
  if (rpc::ProxyCore* core = rpc::AsProxy(p)) peer.conn_ = core->ConnPtr();
  return peer;
}

std::string PeerConnection::Name() const { return conn_ ? conn_->Peer() : std::string(); }
std::string PeerConnection::Origin() const { return conn_ ? conn_->Origin() : std::string(); }
// An empty handle reports that it is not closed.
bool PeerConnection::Closed() const { return conn_ && conn_->Dead(); }

void PeerConnection::Abort() const {
  if (conn_) conn_->Abort();
}

bool AbortProxyConnection(IUnknown* p) {
  rpc::ProxyCore* core = rpc::AsProxy(p);
  if (!core) return false;
  core->Conn().Abort();
  return true;
}

void FlushRpc() { rpc::runtime::Flush(); }

}  // namespace platform
