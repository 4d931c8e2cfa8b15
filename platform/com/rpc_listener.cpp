#include "platform/com/rpc_listener.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/log/log_hook.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"

namespace platform::rpc {

namespace {

// "host" of an accepted TCP peer (its cap counts the address, not the port),
// and "host:port" for the log.
void AddressText(const sockaddr_storage& ss, std::string* host, std::string* hostAndPort) {
  char text[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  } else if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  }
  *host = text;
  // An IPv4 peer on the dual-stack socket: counted and shown as itself.
  if (host->rfind("::ffff:", 0) == 0 && host->find('.') != std::string::npos) host->erase(0, 7);
  *hostAndPort = *host + ":" + std::to_string(port);
}

}  // namespace

Listener::Listener(int fd, ConnKind kind, gid_t group, std::shared_ptr<TlsContext> tls, std::string path,
                   runtime::ConnectionCaps caps)
    : fd_(fd), kind_(kind), group_(group), tls_(std::move(tls)), path_(std::move(path)), caps_(caps),
      gate_(kind == ConnKind::kRemote ? std::make_shared<HandshakeGate>(kMaxTlsHandshakes) : nullptr),
      wake_(::eventfd(0, EFD_CLOEXEC)) {
  thread_ = std::thread([this] { Run(); });
}

Listener::~Listener() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(fd_);
  ::close(wake_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

void Listener::Run() {
  SetCurrentThreadName(kind_ == ConnKind::kLocal ? "RPC accept" : "RPC accept TLS");
  for (;;) {
    // While every handshake slot is taken, new connections wait in the listen
    // queue: the gate's descriptor says when one is free again.
    const bool room = !gate_ || gate_->HasRoom();
    pollfd p[3] = {{fd_, static_cast<short>(room ? POLLIN : 0), 0},
                   {wake_, POLLIN, 0},
                   {gate_ ? gate_->Fd() : -1, POLLIN, 0}};
    if (::poll(p, 3, -1) < 0) continue;
    if (p[1].revents) return;
    if (gate_ && p[2].revents) gate_->ClearFreed();
    if (!room || !(p[0].revents & POLLIN)) continue;
    try {
      Accept();
    } catch (const std::exception& e) {
      // Out of descriptors, threads or memory: this connection is lost, the
      // listener and the process go on.
      PlatformLog('*', "RPC: t[Connection not accepted] e[%s]", e.what());
    }
  }
}

std::unique_ptr<IStreamTransport> Listener::Admit(int c, std::string* peer) {
  if (kind_ == ConnKind::kLocal) {
    std::string who;
    uid_t uid = 0;
    if (!UnixPeerAllowed(c, group_, &who, &uid)) {
      PlatformLog('*', "RPC: t[Local client refused: not the owner nor in the group] source[%s]", who.c_str());
      ::close(c);
      return nullptr;
    }
    *peer = "uid[" + std::to_string(uid) + "]";
    return MakeFdTransport(c, "local " + who);
  }
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getpeername(c, reinterpret_cast<sockaddr*>(&ss), &len);
  std::string shown;
  AddressText(ss, peer, &shown);
  return MakeTlsTransport(c, tls_, shown);
}

void Listener::Accept() {
  int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  // The deadline runs from the accept, for the handshake and the hello together.
  const int64_t helloDeadline = NowMs() + kHelloTimeoutMs;
  std::string peer;
  std::unique_ptr<IStreamTransport> t;
  try {
    t = Admit(c, &peer);
  } catch (...) {
    ::close(c);
    throw;
  }
  if (!t) return;
  size_t held = 0;
  if (!runtime::ReservePeerSlot(peer, caps_, &held)) {
    if (PeerLogDue("caps", peer)) {
      PlatformLog('*', "RPC: t[Connection refused: too many connections] source[%s] held[%zu] total[%zu]",
                  peer.c_str(), held, runtime::ServerConnectionCount());
    }
    return;  // the transport closes the descriptor
  }
  std::shared_ptr<Connection> conn;
  try {
    conn = Connection::Create(std::move(t), true, kind_);
  } catch (...) {
    runtime::ReleasePeerSlot(peer);
    throw;
  }
  if (gate_) gate_->Enter();
  runtime::AddServerConnection(conn);
  if (!conn->StartServer({peer, helloDeadline, gate_})) {
    if (gate_) gate_->Leave();
    runtime::OnDead(conn.get());  // joined and its slot given back on the reaper
    PlatformLog('*', "RPC: t[Connection not accepted: no thread] source[%s]", peer.c_str());
  }
}

}  // namespace platform::rpc
