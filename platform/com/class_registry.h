// The per-process class registry (one per process, in this shared library, so
// the program and every plug-in it loads see the same classes) and the entry
// points that reach a class in this process, in another process on this PC
// (Unix socket in the runtime folder) or on another PC (TLS over TCP).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/com/unknown.h"
#include "platform/time/clock.h"

namespace platform {

namespace rpc {
class Connection;
}

// Registers a class object. CLSCTX_INPROC_SERVER: handed directly to callers
// in this process. CLSCTX_LOCAL_SERVER: served on the class's Unix socket.
// CLSCTX_REMOTE_SERVER: served over TLS when the RPC settings switch remote
// access on and the key file is good (otherwise logged, and local only).
// CO_E_OBJISREG when this or another process already serves the class.
HRESULT RegisterClassObject(const CLSID& clsid, IUnknown* classObject, uint32_t clsctx, uint32_t* cookie);
// No new clients; existing connections and objects stay.
HRESULT RevokeClassObject(uint32_t cookie);

struct ServerInfo {
  std::string machine;  // host name or address of another PC
  // When set, used in place of the process's RPC settings.
  uint16_t port = 0;
  std::string keyFile;
};

// The class object: in this process when registered in-process here; else,
// with no server information, the local server of this PC; else the named PC.
HRESULT GetClassObject(const CLSID& clsid, uint32_t clsctx, const ServerInfo* server, const IID& iid, void** out);

// Ends every remote reference to the object: its proxies in other processes
// fail with RPC_E_DISCONNECTED from then on and the references they held are
// released; direct pointers in this process stay valid. *released receives how
// many references were given up.
HRESULT DisconnectObject(IUnknown* object, size_t* released = nullptr);

// Runs `release` on the RPC's reaper thread, one task after another: for
// letting go of references whose release may write to a peer that has
// stopped reading (up to kPeerDeadlineMs), off a thread that must not wait.
void ReleaseOnReaper(std::function<void()> release);

// When p is a proxy: closes its connection, so that every call in flight on it
// fails at once and later calls fail with RPC_E_DISCONNECTED. False for a
// local object.
bool AbortProxyConnection(IUnknown* p);
bool IsProxy(IUnknown* p);

// The connection a proxy reaches its object over: one peer, however many
// objects it holds there. Empty for an object of this process.
class PeerConnection {
 public:
  PeerConnection() = default;
  static PeerConnection Of(IUnknown* p);
  explicit operator bool() const { return conn_ != nullptr; }
  bool operator==(const PeerConnection& other) const { return conn_ == other.conn_; }
  // Who is on the other side, for logs.
  std::string Name() const;
  // The program behind a connection a client made to this process: "local
  // pid[N]" for a process on this PC, the address of another PC; "" for an
  // empty handle or a connection this process made.
  std::string Origin() const;
  // Closed (by either side): no call on it is made any more.
  bool Closed() const;
  // Closes it: every call in flight on it fails at once, later ones fail, and
  // everything the peer held of this process is released.
  void Abort() const;

 private:
  std::shared_ptr<rpc::Connection> conn_;
};

// How long a peer may stall the process: a server's write to a client ends
// within it, else that client's connection is closed (a client that stops
// reading holds no thread for longer), and it is the deadline the engine puts
// on a call into a sink in another process. A few seconds, longer than the
// database work a sink does before it answers.
constexpr int64_t kPeerDeadlineMs = 5000;

// While it lives, every call made on this thread through a proxy gives up
// by the deadline with RPC_E_TIMEOUT; the peer's late reply is dropped and
// the connection stays (a write that runs out of time closes it). Calls into
// objects of this process are not affected.
class ScopedCallDeadline {
 public:
  explicit ScopedCallDeadline(int64_t timeoutMs);
  ~ScopedCallDeadline();
  ScopedCallDeadline(const ScopedCallDeadline&) = delete;
  ScopedCallDeadline& operator=(const ScopedCallDeadline&) = delete;

 private:
  int64_t previous_;
  int64_t deadline_;
  // A test clock sees the thread bound by the deadline from here on.
  FakeClockWaitNotice notice_;
};

// Where a class's local server listens.
std::string LocalServerSocketPath(const CLSID& clsid);
// The TCP port a registration serves remote clients on, 0 when it does not.
uint16_t RemoteServerPort(uint32_t cookie);

// Waits until the RPC has joined every connection that was closed (tests).
void FlushRpc();

}  // namespace platform
