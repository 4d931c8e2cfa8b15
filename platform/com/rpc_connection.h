// One RPC connection: either end may call objects the other end exported.
// A reader thread only routes: replies go to the waiting caller, incoming calls
// to call threads of the connection, so a caller blocked in a call can still
// serve a call-back on the same connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/com/rpc_limits.h"
#include "platform/com/rpc_marshal.h"
#include "platform/com/rpc_transport.h"
#include "platform/com/rpc_wire.h"
#include "platform/time/clock.h"

namespace platform::rpc {

// Where a connection came from; a class answers only where it is registered.
enum class ConnKind { kLocal, kRemote };

// How a listener admitted a server connection.
struct ServerAdmission {
  // Who the peer is for the caps and for the once-a-minute logs: "uid[N]" on
  // the Unix socket, the address for TCP.
  std::string peer;
  // The transport handshake and the hello complete by then (platform clock).
  int64_t helloDeadlineMs = -1;
  // Left once the hello is done or failed; empty when not gated.
  HandshakeSlot slot;
  // The program behind the connection, as the engine tells programs apart:
  // "local pid[N]" on the Unix socket (a user's other programs are others),
  // the address for TCP (a PC's programs cannot be told apart).
  std::string origin;
};

// The time from accept within which the handshake and the hello complete.
constexpr int64_t kHelloTimeoutMs = 10000;

// The deadline of the calls made on this thread through proxies (ms on the
// platform clock, kInfinite for none); see ScopedCallDeadline.
int64_t CallDeadline();
void SetCallDeadline(int64_t deadlineMs);

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Connections are owned through shared pointers made by the runtime, whose
  // deleter joins the threads on the runtime's reaper, never on a thread of the
  // connection itself.
  static std::shared_ptr<Connection> Create(std::unique_ptr<IStreamTransport> transport, bool server,
                                            ConnKind kind);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Client end: transport handshake and protocol hello on the calling thread.
  HRESULT StartClient(int timeoutMs);
  // Server end: the reader does the handshake and hello before anything else.
  // False when its thread cannot be started (the connection is then dead).
  bool StartServer(ServerAdmission admission);

  HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** out);
  HRESULT Call(uint64_t id, const IID& iid, uint16_t method, void* const* args);
  HRESULT Query(uint64_t id, const IID& iid, void** out);
  void ReleaseRemote(uint64_t id);

  // Marshalling: an exported pointer carries one reference to the peer.
  uint64_t Export(IUnknown* p);
  HRESULT Import(uint64_t id, const IID& iid, void** out);

  // Forgets every export of this identity: the peer's later calls fail with
  // RPC_E_DISCONNECTED. Returns how many references were released.
  size_t DisconnectIdentity(IUnknown* identity);
  // Fails every call in flight at once and closes the connection.
  void Abort();
  bool Dead() const { return dead_.load(); }
  bool IsServer() const { return server_; }
  ConnKind Kind() const { return kind_; }
  std::string Peer() const;
  // The admitted peer of a server connection ("" on a client end).
  const std::string& AdmittedPeer() const { return admission_.peer; }
  // The program behind a server connection ("" on a client end).
  const std::string& Origin() const { return admission_.origin; }
  size_t ExportCount() const;

  // Closes and joins every thread. Never called on a thread of this connection.
  void ShutdownAndJoin();
  // After ShutdownAndJoin: the transport's descriptors are closed now, though
  // a proxy may keep the object for long.
  void CloseTransport();
  // After CloseTransport: a server connection's place under the caps, and
  // the unkeyed place of one that failed its hello, go back.
  void GiveBackPlace();

 private:
  struct Pending {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    HRESULT hr = S_OK;
    std::vector<uint8_t> reply;
  };
  struct ExportEntry {
    ComPtr<IUnknown> identity;
    uint32_t remoteRefs = 0;
  };

  Connection(std::unique_ptr<IStreamTransport> transport, bool server, ConnKind kind);

  // False (and the connection dead) when no thread can be started.
  bool StartReader();
  void ReaderMain();
  bool ServerHello();
  void WorkerMain();
  // Runs task on a call thread of the connection, starting one when none is
  // idle. When no thread can be started and the connection has none, runs
  // withoutThread on the calling thread instead (a refusal, or the work itself
  // where it must not be lost); while it has one, the task waits its turn.
  void Post(std::function<void()> task, std::function<void()> withoutThread);
  // The incoming call, query or get-class in msg: served on a call thread, or
  // answered RPC_E_SERVERCALL_RETRYLATER when there is none to run it.
  void PostServed(void (Connection::*serve)(std::vector<uint8_t>, HRESULT), std::vector<uint8_t> msg);
  // Where a line about this peer goes at most once a minute.
  void LogPeer(const char* cause, const char* text);
  // A server's writes end by kPeerDeadlineMs, and a call's writes by the
  // call's deadline (deadlineMs, kInfinite for none).
  bool Send(ByteWriter& w, int64_t deadlineMs = kInfinite);
  void Die(const char* why);
  void DropExports();
  HRESULT Roundtrip(ByteWriter& w, uint32_t callId, std::vector<uint8_t>* reply);
  uint32_t NextCallId() { return nextCallId_.fetch_add(1); }
  uint32_t BeginRequest(ByteWriter& w, MsgType type);
  static ByteReader ReplyBody(const std::vector<uint8_t>& reply);
  ComPtr<IUnknown> FindExport(uint64_t id);

  // refuse: a failure to answer with instead of serving (the arguments are
  // still unpacked, so that interface pointers among them go back).
  void ServeCall(std::vector<uint8_t> msg, HRESULT refuse);
  void ServeQuery(std::vector<uint8_t> msg, HRESULT refuse);
  void ServeGetClass(std::vector<uint8_t> msg, HRESULT refuse);
  void ServeRelease(std::vector<uint8_t> msg);
  void RouteReply(std::vector<uint8_t> msg);

  std::unique_ptr<IStreamTransport> transport_;
  const bool server_;
  const ConnKind kind_;
  std::atomic<bool> dead_{false};
  // The connection ended because a write ran out of time: the calls it ends
  // fail with RPC_E_TIMEOUT.
  std::atomic<bool> writeTimedOut_{false};
  std::atomic<bool> dropPosted_{false};
  // The hello is done: the peer may hold exports.
  std::atomic<bool> greeted_{false};
  std::atomic<uint32_t> nextCallId_{1};

  std::mutex writeMutex_;

  std::mutex pendingMutex_;
  std::unordered_map<uint32_t, std::shared_ptr<Pending>> pending_;

  mutable std::mutex exportMutex_;
  std::unordered_map<uint64_t, ExportEntry> exports_;
  std::unordered_map<IUnknown*, uint64_t> exportIds_;
  uint64_t nextExportId_ = 1;

  std::mutex workMutex_;
  std::condition_variable workCv_;
  std::deque<std::function<void()>> work_;
  std::vector<std::thread> workers_;
  size_t idleWorkers_ = 0;
  bool stopping_ = false;
  bool threadFailureLogged_ = false;

  ServerAdmission admission_;

  std::thread reader_;
  std::mutex joinMutex_;
  bool joined_ = false;
};

// The per-process side of every connection: the class lookup for incoming
// GetClass requests, the set of connections and the reaper thread.
namespace runtime {
// Set by the class registry: the class object for a CLSID reachable from a
// connection of that kind, or null.
using ClassLookup = ComPtr<IUnknown> (*)(const CLSID& clsid, ConnKind kind);
void SetClassLookup(ClassLookup lookup);
ComPtr<IUnknown> LookupClass(const CLSID& clsid, ConnKind kind);

// The caps on server connections (see RpcSettings), each listener's own: the
// Unix socket's places are not the TCP port's, so no number of TCP
// connections refuses a client of this PC.
struct ConnectionCaps {
  size_t total = 0;
  size_t perPeer = 0;
};
// Admits one more server connection of the peer on a listener of that kind:
// false when that kind's total or the peer's cap is reached (*held receives
// what the peer holds). The slot goes back when that connection has been
// joined, or with ReleasePeerSlot when no connection was made for it.
bool ReservePeerSlot(ConnKind kind, const std::string& peer, const ConnectionCaps& caps, size_t* held = nullptr);
void ReleasePeerSlot(ConnKind kind, const std::string& peer);
// Keeps an admitted server connection alive until it dies.
void AddServerConnection(std::shared_ptr<Connection> c);
// Server connections admitted and not yet joined, of both kinds.
size_t ServerConnectionCount();
// Set each time a server connection's slot is given back: a listener that
// ran out of descriptors polls it to accept again.
void WatchConnectionEnds(const std::shared_ptr<FdEvent>& ended);
void UnwatchConnectionEnds(const std::shared_ptr<FdEvent>& ended);
// Starts one call thread of a connection; throws std::system_error when no
// thread can be had. Tests replace it (null restores the real one).
using CallThreadStarter = std::function<std::thread(std::function<void()>)>;
void SetCallThreadStarter(CallThreadStarter starter);
std::thread StartCallThread(std::function<void()> body);
void OnDead(Connection* c);
size_t DisconnectIdentity(IUnknown* identity);
void Track(const std::shared_ptr<Connection>& c);
void Reap(Connection* c);  // the deleter of every connection
// Runs a task on the reaper, after those already given to it.
void Defer(std::function<void()> task);
// Waits until every dead server connection and released connection is joined.
void Flush();
}  // namespace runtime

}  // namespace platform::rpc
