#include "platform/com/rpc_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/log/log_hook.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"

namespace platform::rpc {

namespace {

// Connections taken from the backlog before the waiting ones are looked at again.
constexpr int kAcceptsPerLook = 64;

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
      wake_(::eventfd(0, EFD_CLOEXEC)) {
  // Accepting goes on until the backlog is empty: a burst of connects is
  // taken in one go instead of one per look at the waiting connections.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
}

Listener::~Listener() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wake_, &one, sizeof one);
  thread_.join();
  // Connections still waiting for a handshake slot hold their peer slots.
  for (const WaitingConnection& w : queue_.TakeAll()) {
    ::close(w.fd);
    runtime::ReleasePeerSlot(w.address);
  }
  ::close(fd_);
  ::close(wake_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

template <class F>
void Listener::Guarded(F&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    // Out of descriptors, threads or memory: this connection is lost, the
    // listener and the process go on.
    PlatformLog('*', "RPC: t[Connection not accepted] e[%s]", e.what());
  }
}

void Listener::Run() {
  SetCurrentThreadName(kind_ == ConnKind::kLocal ? "RPC accept" : "RPC accept TLS");
  const bool remote = kind_ == ConnKind::kRemote;
  std::vector<pollfd> p;
  for (;;) {
    // The listening socket is always looked at: waiting connections of one
    // address never keep another address out.
    p.assign({{fd_, POLLIN, 0}, {wake_, POLLIN, 0}, {remote ? queue_.FreedFd() : -1, POLLIN, 0}});
    if (remote) queue_.AppendPollSet(&p);
    if (PollUntil(p.data(), p.size(), remote ? queue_.NextDeadline() : kInfinite) < 0) continue;
    if (p[1].revents) return;
    if (p[2].revents) queue_.ClearFreed();
    if (remote) queue_.MarkPolled(p.data() + 3, p.size() - 3);
    if (p[0].revents & POLLIN) {
      for (int n = 0; n < kAcceptsPerLook; ++n) {
        bool accepted = false;
        Guarded([&] { accepted = Accept(); });
        if (!accepted) break;
        // A burst of connects is handshaken as it comes in, not after it.
        if (remote) StartWaiting();
      }
    }
    if (!remote) continue;
    DropExpired();
    StartWaiting();
  }
}

void Listener::StartWaiting() {
  for (StartableConnection& s : queue_.TakeStartable()) {
    Guarded([&] { StartHandshake(std::move(s)); });
  }
}

bool Listener::ReservePeer(const std::string& peer) {
  size_t held = 0;
  if (runtime::ReservePeerSlot(peer, caps_, &held)) return true;
  if (PeerLogDue("caps", peer)) {
    PlatformLog('*', "RPC: t[Connection refused: too many connections] source[%s] held[%zu] total[%zu]",
                peer.c_str(), held, runtime::ServerConnectionCount());
  }
  return false;
}

std::unique_ptr<IStreamTransport> Listener::AdmitLocal(int c, std::string* peer, std::string* origin) {
  std::string who;
  uid_t uid = 0;
  pid_t pid = 0;
  if (!UnixPeerAllowed(c, group_, &who, &uid, &pid)) {
    PlatformLog('*', "RPC: t[Local client refused: not the owner nor in the group] source[%s]", who.c_str());
    ::close(c);
    return nullptr;
  }
  *peer = "uid[" + std::to_string(uid) + "]";
  *origin = "local pid[" + std::to_string(pid) + "]";
  return MakeFdTransport(c, "local " + who);
}

bool Listener::Accept() {
  int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  // The deadline runs from the accept, for the handshake and the hello together.
  const int64_t acceptedMs = NowMs();
  if (kind_ == ConnKind::kRemote) {
    AcceptRemote(c, acceptedMs);
    return true;
  }
  std::string peer, origin;
  std::unique_ptr<IStreamTransport> t;
  try {
    t = AdmitLocal(c, &peer, &origin);
  } catch (...) {
    ::close(c);
    throw;
  }
  if (!t || !ReservePeer(peer)) return true;  // the transport closes the descriptor
  if (!Serve(std::move(t), {peer, acceptedMs + kHelloTimeoutMs, nullptr, origin})) {
    PlatformLog('*', "RPC: t[Connection not accepted: no thread] source[%s]", peer.c_str());
  }
  return true;
}

void Listener::AcceptRemote(int c, int64_t acceptedMs) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getpeername(c, reinterpret_cast<sockaddr*>(&ss), &len);
  std::string address, shown;
  AddressText(ss, &address, &shown);
  if (!ReservePeer(address)) {
    ::close(c);
    return;
  }
  bool queued = false;
  try {
    queued = queue_.Add(c, address, shown, acceptedMs);
  } catch (...) {
    ::close(c);
    runtime::ReleasePeerSlot(address);
    throw;
  }
  if (queued) return;
  ::close(c);
  runtime::ReleasePeerSlot(address);
  if (PeerLogDue("handshakes", address)) {
    PlatformLog('*', "RPC: t[Connection refused: too many handshakes waiting] source[%s]", address.c_str());
  }
}

void Listener::DropExpired() {
  for (const WaitingConnection& w : queue_.TakeExpired(NowMs())) {
    ::close(w.fd);
    runtime::ReleasePeerSlot(w.address);
    if (PeerLogDue("hello", w.address)) {
      PlatformLog('*', "RPC: t[Connection closed: no hello in time] source[%s]", w.shown.c_str());
    }
  }
}

void Listener::StartHandshake(StartableConnection s) {
  WaitingConnection& w = s.connection;
  std::unique_ptr<IStreamTransport> t;
  try {
    t = MakeTlsTransport(w.fd, tls_, w.shown);
  } catch (...) {
    ::close(w.fd);
    runtime::ReleasePeerSlot(w.address);
    s.gate->Leave();
    throw;
  }
  if (!Serve(std::move(t), {w.address, w.helloDeadlineMs, s.gate, w.address})) {
    PlatformLog('*', "RPC: t[Connection not accepted: no thread] source[%s]", w.address.c_str());
  }
}

bool Listener::Serve(std::unique_ptr<IStreamTransport> t, ServerAdmission admission) {
  std::shared_ptr<Connection> conn;
  std::shared_ptr<HandshakeGate> gate = admission.gate;
  try {
    conn = Connection::Create(std::move(t), true, kind_);
  } catch (...) {
    runtime::ReleasePeerSlot(admission.peer);
    if (gate) gate->Leave();
    throw;
  }
  runtime::AddServerConnection(conn);
  // The reader leaves the gate once the hello is done or failed.
  if (conn->StartServer(std::move(admission))) return true;
  if (gate) gate->Leave();
  runtime::OnDead(conn.get());  // joined and its slot given back on the reaper
  return false;
}

}  // namespace platform::rpc
