// Accepts the connections of one class registration on one socket: the Unix
// socket of the runtime folder (peers checked by their credentials) or the
// TLS port. Every peer is held to the connection caps; unauthenticated TLS
// handshakes run a bounded number at once.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/com/rpc_connection.h"

namespace platform::rpc {

class TlsContext;

class Listener {
 public:
  // Takes the listening descriptor. For kLocal, group is the group whose
  // members may connect besides the owner, and path the socket removed at the
  // end; for kRemote, tls is the server's context.
  Listener(int fd, ConnKind kind, gid_t group, std::shared_ptr<TlsContext> tls, std::string path,
           runtime::ConnectionCaps caps);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  void Run();
  void Accept();
  // The transport for an accepted descriptor and who its peer is; null (the
  // descriptor closed, the refusal logged) when the peer may not connect.
  std::unique_ptr<IStreamTransport> Admit(int fd, std::string* peer);

  int fd_;
  ConnKind kind_;
  gid_t group_;
  std::shared_ptr<TlsContext> tls_;
  std::string path_;
  runtime::ConnectionCaps caps_;
  std::shared_ptr<HandshakeGate> gate_;
  int wake_;
  std::thread thread_;
};

}  // namespace platform::rpc
