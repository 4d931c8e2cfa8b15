// Accepts the connections of one class registration on one socket: the Unix
// socket of the runtime folder (peers checked by their credentials) or the
// TLS port. Every peer is held to the connection caps; unauthenticated TLS
// connections are bounded per address and in all, and their handshakes run a
// few at once per source address, the rest waiting without a thread
// (rpc_handshake_queue.h). Out of descriptors, a listener stops accepting
// until a connection ends instead of spinning on its readable socket.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/com/rpc_connection.h"
#include "platform/com/rpc_handshake_queue.h"

namespace platform::rpc {

class TlsContext;

// What a listener's peers may hold.
struct ListenerLimits {
  runtime::ConnectionCaps caps;
  UnkeyedBounds unkeyed;  // TLS only
};

// The listeners' pauses for lack of descriptors so far (tests): one per
// failed accept or handshake start, however long the lack lasts.
size_t AcceptPauses();

// An accepted TCP peer as the caps count it ("host", an IPv4 peer of the
// dual-stack socket as itself, a scoped IPv6 one with "%<interface index>")
// and as the log shows it ("host:port").
void AddressText(const sockaddr_storage& ss, std::string* host, std::string* hostAndPort);

class Listener {
 public:
  // Takes the listening descriptor. For kLocal, group is the group whose
  // members may connect besides the owner, and path the socket removed at the
  // end; for kRemote, tls is the server's context.
  Listener(int fd, ConnKind kind, gid_t group, std::shared_ptr<TlsContext> tls, std::string path,
           ListenerLimits limits);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  enum class Accepted { kNone, kOne, kOutOfDescriptors };

  void Run();
  // Runs one connection's accepting or start; what it throws is logged once
  // a minute per failure.
  template <class F>
  void Guarded(F&& work);
  // One connection from the backlog.
  Accepted Accept();
  // A TLS connection: its peer slot reserved, then waiting in the queue.
  void AcceptRemote(int fd, int64_t acceptedMs);
  // A waiting TLS connection whose turn has come: its handshake starts.
  void StartHandshake(StartableConnection s);
  // Every waiting TLS connection whose turn has come.
  void StartWaiting();
  // The closing of waiting connections past their deadlines, logged.
  void DropExpired();
  // No more accepts until a connection ends (or a moment has passed).
  void PauseAccepting(int error);
  // Runs the connection on its own thread from here; false when no thread
  // could be had (the connection is then given to the reaper).
  bool Serve(std::unique_ptr<IStreamTransport> t, ServerAdmission admission);
  // The transport for an accepted Unix descriptor and who its peer is (its
  // user, and its process as the origin); null (the descriptor closed, the
  // refusal logged) when the peer may not connect.
  std::unique_ptr<IStreamTransport> AdmitLocal(int fd, std::string* peer, std::string* origin);
  bool ReservePeer(const std::string& peer);

  int fd_;
  ConnKind kind_;
  gid_t group_;
  std::shared_ptr<TlsContext> tls_;
  std::string path_;
  ListenerLimits limits_;
  HandshakeQueue queue_;  // TLS only; touched by the listener thread alone
  // Set when any server connection ends; polled while accepting is paused.
  std::shared_ptr<FdEvent> ended_ = std::make_shared<FdEvent>();
  bool paused_ = false;  // listener thread only
  int64_t resumeAtMs_ = 0;
  int wake_;
  std::thread thread_;
};

}  // namespace platform::rpc
