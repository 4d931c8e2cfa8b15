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

#include "platform/com/rpc_marshal.h"
#include "platform/com/rpc_transport.h"
#include "platform/com/rpc_wire.h"

namespace platform::rpc {

// Where a connection came from; a class answers only where it is registered.
enum class ConnKind { kLocal, kRemote };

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
  void StartServer();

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
  size_t ExportCount() const;

  // Closes and joins every thread. Never called on a thread of this connection.
  void ShutdownAndJoin();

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

  void ReaderMain();
  bool ServerHello();
  void WorkerMain();
  void Post(std::function<void()> task);
  bool Send(ByteWriter& w);
  void Die(const char* why);
  void DropExports();
  HRESULT Roundtrip(ByteWriter& w, uint32_t callId, std::vector<uint8_t>* reply);
  uint32_t NextCallId() { return nextCallId_.fetch_add(1); }
  ComPtr<IUnknown> FindExport(uint64_t id);

  void ServeCall(std::vector<uint8_t> msg);
  void ServeQuery(std::vector<uint8_t> msg);
  void ServeGetClass(std::vector<uint8_t> msg);
  void ServeRelease(std::vector<uint8_t> msg);
  void RouteReply(std::vector<uint8_t> msg);

  std::unique_ptr<IStreamTransport> transport_;
  const bool server_;
  const ConnKind kind_;
  std::atomic<bool> dead_{false};
  std::atomic<bool> dropPosted_{false};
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

// Keeps a server connection alive until it dies.
void AddServerConnection(std::shared_ptr<Connection> c);
void OnDead(Connection* c);
size_t DisconnectIdentity(IUnknown* identity);
void Track(const std::shared_ptr<Connection>& c);
void Reap(Connection* c);  // the deleter of every connection
// Waits until every dead server connection and released connection is joined.
void Flush();
}  // namespace runtime

}  // namespace platform::rpc
