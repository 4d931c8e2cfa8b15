#include "platform/com/rpc_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/log/log_hook.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"

namespace platform::rpc {

namespace {

// Connections taken from the backlog before the waiting ones are looked at again.
constexpr int kAcceptsPerLook = 64;
// Out of descriptors, accepting waits for a connection to end, or this long:
// a descriptor the process frees elsewhere (a file closed) lets it go on too.
constexpr int64_t kAcceptPauseMs = 1000;

std::atomic<size_t> g_acceptPauses{0};

}  // namespace

void AddressText(const sockaddr_storage& ss, std::string* host, std::string* hostAndPort) {
  char text[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  uint32_t scope = 0;
  if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
    scope = a->sin6_scope_id;
  } else if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  }
  *host = text;
  // An IPv4 peer on the dual-stack socket: counted and shown as itself.
  if (host->rfind("::ffff:", 0) == 0 && host->find('.') != std::string::npos) host->erase(0, 7);
  // The same link-local address on two interfaces is two peers.
  if (scope != 0) *host += "%" + std::to_string(scope);
  *hostAndPort = *host + ":" + std::to_string(port);
}

namespace {

bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

size_t AcceptPauses() { return g_acceptPauses.load(); }

Listener::Listener(int fd, ConnKind kind, gid_t group, std::shared_ptr<TlsContext> tls, std::string path,
                   ListenerLimits limits)
    : fd_(fd), kind_(kind), group_(group), tls_(std::move(tls)), path_(std::move(path)), limits_(limits),
      queue_(limits.unkeyed), wake_(::eventfd(0, EFD_CLOEXEC)) {
  // Accepting goes on until the backlog is empty: a burst of connects is
  // taken in one go instead of one per look at the waiting connections.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  runtime::WatchConnectionEnds(ended_);
  thread_ = std::thread([this] { Run(); });
}

Listener::~Listener() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wake_, &one, sizeof one);
  thread_.join();
  runtime::UnwatchConnectionEnds(ended_);
  // Connections still waiting for a handshake slot hold their peer slots.
  for (const WaitingConnection& w : queue_.TakeAll()) {
    ::close(w.fd);
    runtime::ReleasePeerSlot(kind_, w.address);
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
    // Out of threads or memory: this connection is lost, the listener and
    // the process go on, and a flood of such failures leaves the log readable.
    if (PeerLogDue("not accepted", e.what())) PlatformLog('*', "RPC: t[Connection not accepted] e[%s]", e.what());
  }
}

void Listener::Run() {
  SetCurrentThreadName(kind_ == ConnKind::kLocal ? "RPC accept" : "RPC accept TLS");
  const bool remote = kind_ == ConnKind::kRemote;
  std::vector<pollfd> p;
  for (;;) {
    // The listening socket is looked at unless descriptors have run out:
    // waiting connections of one address never keep another address out.
    p.assign({{paused_ ? -1 : fd_, POLLIN, 0},
              {wake_, POLLIN, 0},
              {remote ? queue_.FreedFd() : -1, POLLIN, 0},
              {paused_ ? ended_->Fd() : -1, POLLIN, 0}});
    if (remote) queue_.AppendPollSet(&p);
    int64_t deadline = remote ? queue_.NextDeadline() : kInfinite;
    if (paused_ && (deadline == kInfinite || resumeAtMs_ < deadline)) deadline = resumeAtMs_;
    if (PollUntil(p.data(), p.size(), deadline) < 0) continue;
    if (p[1].revents) return;
    if (p[2].revents) queue_.ClearFreed();
    if (paused_ && (p[3].revents || NowMs() >= resumeAtMs_)) paused_ = false;
    if (remote) queue_.MarkPolled(p.data() + 4, p.size() - 4);
    if (p[0].revents & POLLIN) {
      for (int n = 0; n < kAcceptsPerLook && !paused_; ++n) {
        Accepted accepted = Accepted::kNone;
        Guarded([&] { accepted = Accept(); });
        if (accepted == Accepted::kNone) break;
        // A burst of connects is handshaken as it comes in, not after it.
        if (remote) StartWaiting();
      }
    }
    if (!remote) continue;
    DropExpired();
    StartWaiting();
  }
}

void Listener::PauseAccepting(int error) {
  // A connection that ends from here on lets accepting go on.
  ended_->Reset();
  paused_ = true;
  resumeAtMs_ = DeadlineAfter(kAcceptPauseMs);
  ++g_acceptPauses;
  if (PeerLogDue("descriptors", kind_ == ConnKind::kLocal ? "local" : "remote")) {
    PlatformLog('*', "RPC: t[Connections not accepted until one ends: out of descriptors] e[%s]",
                std::strerror(error));
  }
}

void Listener::StartWaiting() {
  // Out of descriptors, a handshake would fail to start: those waiting keep
  // their turn until accepting goes on.
  if (paused_) return;
  for (StartableConnection& s : queue_.TakeStartable()) {
    if (paused_) {
      queue_.Return(std::move(s));
      continue;
    }
    Guarded([&] { StartHandshake(std::move(s)); });
  }
}

bool Listener::ReservePeer(const std::string& peer) {
  size_t held = 0;
  if (runtime::ReservePeerSlot(kind_, peer, limits_.caps, &held)) return true;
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

Listener::Accepted Listener::Accept() {
  int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) {
    // The connection stays in the backlog, and the socket readable: polling
    // it again at once would spin.
    if (OutOfDescriptors(errno)) {
      PauseAccepting(errno);
      return Accepted::kOutOfDescriptors;
    }
    return Accepted::kNone;
  }
  // The deadline runs from the accept, for the handshake and the hello together.
  const int64_t acceptedMs = NowMs();
  if (kind_ == ConnKind::kRemote) {
    AcceptRemote(c, acceptedMs);
    return Accepted::kOne;
  }
  std::string peer, origin;
  std::unique_ptr<IStreamTransport> t;
  try {
    t = AdmitLocal(c, &peer, &origin);
  } catch (...) {
    ::close(c);
    throw;
  }
  if (!t || !ReservePeer(peer)) return Accepted::kOne;  // the transport closes the descriptor
  if (!Serve(std::move(t), {peer, acceptedMs + kHelloTimeoutMs, {}, origin}) && PeerLogDue("no thread", peer)) {
    PlatformLog('*', "RPC: t[Connection not accepted: no thread] source[%s]", peer.c_str());
  }
  return Accepted::kOne;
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
  HandshakeQueue::Admission admission;
  try {
    admission = queue_.Add(c, address, shown, acceptedMs);
  } catch (...) {
    ::close(c);
    runtime::ReleasePeerSlot(kind_, address);
    throw;
  }
  // Its own key: a flooder's refusals, logged under "unkeyed", would keep this line out.
  if (!admission.evictedGroup.empty() && PeerLogDue("evicted", admission.evictedGroup)) {
    PlatformLog('*',
                "RPC: t[Connection closed: its place went to an address with fewer connections without the key] "
                "source[%s]",
                admission.evictedGroup.c_str());
  }
  if (admission.evicted) {
    ::close(admission.evicted->fd);
    runtime::ReleasePeerSlot(kind_, admission.evicted->address);
  }
  if (admission.refusal == HandshakeQueue::Refusal::kNone) return;
  ::close(c);
  runtime::ReleasePeerSlot(kind_, address);
  const std::string group = AddressGroup(address);
  if (PeerLogDue("unkeyed", group)) {
    PlatformLog('*', "RPC: t[Connection refused: too many connections without the key] source[%s]", group.c_str());
  }
}

void Listener::DropExpired() {
  for (const WaitingConnection& w : queue_.TakeExpired(NowMs())) {
    ::close(w.fd);
    runtime::ReleasePeerSlot(kind_, w.address);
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
  } catch (const std::system_error& e) {
    // Its events need descriptors of their own: none left, it keeps its turn
    // (its deadlines running) and accepting waits.
    if (OutOfDescriptors(e.code().value())) {
      queue_.Return(std::move(s));
      PauseAccepting(e.code().value());
      return;
    }
    ::close(w.fd);
    runtime::ReleasePeerSlot(kind_, w.address);
    s.slot.Leave();
    throw;
  } catch (...) {
    ::close(w.fd);
    runtime::ReleasePeerSlot(kind_, w.address);
    s.slot.Leave();
    throw;
  }
  if (!Serve(std::move(t), {w.address, w.helloDeadlineMs, s.slot, w.address}) && PeerLogDue("no thread", w.address)) {
    PlatformLog('*', "RPC: t[Connection not accepted: no thread] source[%s]", w.address.c_str());
  }
}

bool Listener::Serve(std::unique_ptr<IStreamTransport> t, ServerAdmission admission) {
  std::shared_ptr<Connection> conn;
  HandshakeSlot slot = admission.slot;
  try {
    conn = Connection::Create(std::move(t), true, kind_);
  } catch (...) {
    runtime::ReleasePeerSlot(kind_, admission.peer);
    slot.Leave();
    throw;
  }
  runtime::AddServerConnection(conn);
  // An eviction of its slot ends this connection.
  if (slot.gate) slot.gate->Hold(slot.ticket, conn);
  // The reader leaves the slot once the hello is done, or fails it.
  if (conn->StartServer(std::move(admission))) return true;
  slot.Fail();                  // unkeyed until its place goes back
  runtime::OnDead(conn.get());  // joined, closed and its places given back on the reaper
  return false;
}

}  // namespace platform::rpc
