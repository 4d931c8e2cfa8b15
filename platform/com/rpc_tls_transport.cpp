// TLS with a pre-shared key over TCP: both ends prove they hold the key; there
// are no certificates. One mutex serialises every call into the SSL object,
// because OpenSSL does not allow a read and a write on it at the same time.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/com/rpc_transport.h"
#include "platform/fs/file_owner.h"
#include "platform/fs/unique_fd.h"
#include "platform/sync/event.h"
#include "platform/text/ascii.h"
#include "platform/time/clock.h"

namespace platform::rpc {

constexpr char kPskIdentity[] = "vantor-engine";

class TlsContext {
 public:
  TlsContext(SSL_CTX* ctx, std::vector<uint8_t> key) : ctx_(ctx), key_(std::move(key)) {}
  ~TlsContext() {
    SSL_CTX_free(ctx_);
    OPENSSL_cleanse(key_.data(), key_.size());
  }
  SSL_CTX* Ctx() const { return ctx_; }
  const std::vector<uint8_t>& Key() const { return key_; }

 private:
  SSL_CTX* ctx_;
  std::vector<uint8_t> key_;
};

namespace {

const TlsContext* ContextOf(SSL* ssl) {
  return static_cast<const TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
}

unsigned int ServerPsk(SSL* ssl, const char* identity, unsigned char* psk, unsigned int maxLen) {
  const TlsContext* c = ContextOf(ssl);
  if (!c || !identity || std::strcmp(identity, kPskIdentity) != 0 || c->Key().size() > maxLen) return 0;
  std::memcpy(psk, c->Key().data(), c->Key().size());
  return static_cast<unsigned int>(c->Key().size());
}

unsigned int ClientPsk(SSL* ssl, const char*, char* identity, unsigned int maxIdentity, unsigned char* psk,
                       unsigned int maxLen) {
  const TlsContext* c = ContextOf(ssl);
  if (!c || sizeof kPskIdentity > maxIdentity || c->Key().size() > maxLen) return 0;
  std::memcpy(identity, kPskIdentity, sizeof kPskIdentity);
  std::memcpy(psk, c->Key().data(), c->Key().size());
  return static_cast<unsigned int>(c->Key().size());
}

// OpenSSL writes with write(2): a peer that has gone would raise SIGPIPE and
// end the process. The signal is blocked on this thread around SSL calls and a
// pending one is consumed before the mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigpending(&before_);
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe, &old_) == 0;
  }
  ~SigpipeGuard() {
    if (!blocked_) return;
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&before_, SIGPIPE)) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      timespec zero{0, 0};
      while (sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t before_;
  sigset_t old_;
  bool blocked_ = false;
};

std::string SslErrorText() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "no detail";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

class TlsTransport final : public IStreamTransport {
 public:
  TlsTransport(int fd, std::shared_ptr<TlsContext> ctx, std::string peer)
      : fd_(fd), ctx_(std::move(ctx)), peer_(std::move(peer)) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ssl_ = SSL_new(ctx_->Ctx());
    if (ssl_) SSL_set_fd(ssl_, fd_);
  }
  ~TlsTransport() override { Close(); }

  bool Handshake(int64_t deadlineMs) override {
    for (;;) {
      int r, err;
      {
        std::lock_guard lock(mutex_);
        if (!ssl_) return false;
        SigpipeGuard nopipe;
        r = SSL_is_server(ssl_) ? SSL_accept(ssl_) : SSL_connect(ssl_);
        err = SSL_get_error(ssl_, r);
      }
      if (r == 1) return true;
      if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
        failure_ = SslErrorText();
        return false;
      }
      if (WaitFd(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadlineMs) <= 0) return false;
    }
  }

  ssize_t Read(uint8_t* p, size_t n, int64_t deadlineMs) override {
    for (;;) {
      int r, err;
      {
        std::lock_guard lock(mutex_);
        SigpipeGuard nopipe;
        if (closed_) return -1;
        pulled_->Reset();
        r = SSL_read(ssl_, p, static_cast<int>(n > 65536 ? 65536 : n));
        err = SSL_get_error(ssl_, r);
      }
      if (r > 0) return r;
      if (err == SSL_ERROR_ZERO_RETURN) return 0;
      if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) return -1;
      int w = WaitFd(err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadlineMs, true);
      if (w == 0) return -2;
      if (w < 0) return -1;
    }
  }

  bool WriteAll(const uint8_t* p, size_t n, int64_t deadlineMs) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    SigpipeGuard nopipe;
    bool ok = true;
    while (ok && n > 0) {
      int r = SSL_write(ssl_, p, static_cast<int>(n > 65536 ? 65536 : n));
      if (r > 0) {
        p += r;
        n -= static_cast<size_t>(r);
        continue;
      }
      int err = SSL_get_error(ssl_, r);
      WaitingForRoom waiting;
      ok = (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) &&
           WaitFd(err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadlineMs) > 0;
    }
    // A write may pull the peer's records into the SSL buffer, where a reader
    // waiting on the socket would not see them.
    if (SSL_has_pending(ssl_)) pulled_->Set();
    return ok;
  }

  void Shutdown() override {
    std::lock_guard lock(closeMutex_);
    if (closed_) return;
    shut_ = true;
    stop_->Set();
    ::shutdown(fd_, SHUT_RDWR);
  }

  void Close() override {
    // A write in progress (woken by the Shutdown before this) ends first.
    std::lock_guard ssl(mutex_);
    std::lock_guard lock(closeMutex_);
    if (closed_) return;
    closed_ = true;
    shut_ = true;
    if (ssl_) SSL_free(ssl_);
    ssl_ = nullptr;
    ::close(fd_);
    fd_ = -1;
    stop_.reset();
    pulled_.reset();
  }

  std::string PeerName() const override { return failure_.empty() ? peer_ : peer_ + " (" + failure_ + ")"; }

 private:
  // 1 ready (for a reader also: records wait in the SSL buffer), 0 the
  // deadline passed, -1 shut down or error. Readers and the handshake wait
  // here outside the SSL lock: they have ended before Close, which Close's
  // callers make sure of by joining them.
  int WaitFd(short events, int64_t deadlineMs, bool reader = false) {
    if (shut_) return -1;
    pollfd pfd[3] = {{fd_, events, 0}, {stop_->Fd(), POLLIN, 0}, {pulled_->Fd(), POLLIN, 0}};
    int r = PollUntil(pfd, reader ? 3 : 2, deadlineMs);
    if (r < 0 || pfd[1].revents || shut_) return -1;
    return r == 0 ? 0 : 1;
  }

  int fd_;
  std::shared_ptr<TlsContext> ctx_;
  std::string peer_;
  std::string failure_;
  std::unique_ptr<FdEvent> stop_ = std::make_unique<FdEvent>();
  std::unique_ptr<FdEvent> pulled_ = std::make_unique<FdEvent>();
  SSL* ssl_ = nullptr;
  std::mutex mutex_;
  std::mutex closeMutex_;  // Shutdown against Close, never held by a wait
  bool closed_ = false;    // under both mutexes to change; either to read
  std::atomic<bool> shut_{false};
};

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The rule a key file is held to; every refusal ends with it.
std::string KeyRule(KeyUse use) {
  if (use == KeyUse::kListen) return "The engine's key must belong to the user it runs as, with mode 0600.";
  return "A client's key must belong to root or the running user, with mode 0600, or 0640 and a group the "
         "running user is in; others may not read it.";
}

// "" when the file's owner and mode fit the reader, else what is wrong, users and
// groups by name.
std::string KeyFileFault(const struct stat& st, KeyUse use) {
  const mode_t groupOther = st.st_mode & 077;
  const std::string self = "user " + ThisUserName();
  if (use == KeyUse::kListen) {
    if (st.st_uid != ::geteuid()) return "belongs to user " + UserName(st.st_uid) + ", not to " + self;
    if (groupOther != 0) return "is open to its group or to others";
    return "";
  }
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return "belongs to user " + UserName(st.st_uid) + ", not to root or " + self;
  if ((st.st_mode & 007) != 0) return "is open to others";
  if ((groupOther & ~mode_t{040}) != 0) return "lets group " + GroupName(st.st_gid) + " do more than read it";
  if (groupOther != 0) {
    if (const std::string absence = GroupAbsence(st.st_gid); !absence.empty())
      return "is readable by group " + GroupName(st.st_gid) + ": " + absence;
  }
  return "";
}

// A file that fits the rule and still cannot be opened: root's alone, or closed to its
// owner.
std::string UnreadableFault(const struct stat& st) {
  if (st.st_uid == 0 && ::geteuid() != 0) return "can be read by root alone";
  return "cannot be read by user " + ThisUserName();
}

std::string Refusal(const std::string& path, const struct stat& st, const std::string& fault, KeyUse use) {
  return "key file " + path + " (owner " + UserName(st.st_uid) + ", group " + GroupName(st.st_gid) + ", mode " +
         Octal(st.st_mode) + ") " + fault + ". " + KeyRule(use);
}

}  // namespace

bool LoadPskKeyFile(const std::string& path, std::vector<uint8_t>* key, std::string* why, KeyUse use) {
  if (path.empty()) {
    *why = "no key file is set";
    return false;
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid()) {
    const int error = errno;
    if (error != EACCES) {
      *why = "key file " + path + " cannot be opened: " + std::strerror(error);
    } else if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // Told by the rule it breaks, not as the system's bare refusal.
      const std::string fault = KeyFileFault(st, use);
      *why = Refusal(path, st, fault.empty() ? UnreadableFault(st) : fault, use);
    } else {
      *why = "key file " + path + " cannot be reached: " + WhyCannotOpen(path) + ". " + KeyRule(use);
    }
    return false;
  }
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "key file " + path + " is not a regular file";
    return false;
  }
  if (const std::string fault = KeyFileFault(st, use); !fault.empty()) {
    *why = Refusal(path, st, fault, use);
    return false;
  }
  char text[512];
  ssize_t n = ::read(fd.Get(), text, sizeof text);
  fd.Reset();
  key->clear();
  int hi = -1;
  for (ssize_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    int v = HexDigitValue(c);
    if (v < 0) {
      key->clear();
      hi = -1;
      break;
    }
    if (hi < 0) {
      hi = v;
    } else {
      key->push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  OPENSSL_cleanse(text, sizeof text);
  if (n <= 0 || hi >= 0 || key->size() < 16 || key->size() > 64) {
    OPENSSL_cleanse(key->data(), key->size());
    key->clear();
    *why = "key file " + path + " must hold 32 to 128 hex digits";
    return false;
  }
  return true;
}

std::shared_ptr<TlsContext> MakeTlsContext(bool server, const std::vector<uint8_t>& key, std::string* why) {
  SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (!ctx) {
    *why = SslErrorText();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  // The key authenticates; an ephemeral exchange keeps old sessions secret.
  SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256");
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  SSL_CTX_set_num_tickets(ctx, 0);
  auto holder = std::make_shared<TlsContext>(ctx, key);
  SSL_CTX_set_app_data(ctx, holder.get());
  if (server) {
    SSL_CTX_set_psk_server_callback(ctx, ServerPsk);
  } else {
    SSL_CTX_set_psk_client_callback(ctx, ClientPsk);
  }
  return holder;
}

std::unique_ptr<IStreamTransport> MakeTlsTransport(int fd, std::shared_ptr<TlsContext> ctx, std::string peer) {
  return std::make_unique<TlsTransport>(fd, std::move(ctx), std::move(peer));
}

int ListenTcp(uint16_t port, uint16_t* boundPort, HRESULT* hr) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool v6 = fd >= 0;
  if (!v6) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *hr = E_FAIL;
    return -1;
  }
  int one = 1, zero = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc;
  if (v6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(port);
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // A burst of connects (a remote monitor's controls, or a flood the listener
  // sorts out) waits in the backlog instead of having its SYNs dropped.
  if (rc != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    *hr = E_ACCESSDENIED;
    return -1;
  }
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  *boundPort = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  *hr = S_OK;
  return fd;
}

namespace {

// One address: a non-blocking connect that gives up at the deadline, so that a
// host that never answers cannot hold the caller (often a window) for the
// kernel's minutes of SYN retries.
int ConnectOne(const addrinfo& ai, int64_t deadlineMs) {
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return -1;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (PollUntil(&p, 1, deadlineMs) == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
    }
  }
  ::close(fd);
  return -1;
}

}  // namespace

int ConnectTcp(const std::string& host, uint16_t port, int64_t deadlineMs, HRESULT* hr) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) {
    *hr = RPC_S_SERVER_UNAVAILABLE_HR;
    return -1;
  }
  int fd = -1;
  for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
    if (deadlineMs != kInfinite && NowMs() >= deadlineMs) break;
    fd = ConnectOne(*ai, deadlineMs);
  }
  ::freeaddrinfo(res);
  if (fd < 0) *hr = RPC_S_SERVER_UNAVAILABLE_HR;
  return fd;
}

}  // namespace platform::rpc
