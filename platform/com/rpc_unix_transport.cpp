// Plain descriptor transport and the Unix socket of the runtime folder.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/com/rpc_transport.h"
#include "platform/time/clock.h"

namespace platform::rpc {

// Loops on Read until all n bytes are in; any result of zero or below (end of stream, error or the
// -2 timeout) ends it with false, leaving the bytes already read in p. For example, n = 10 with
// reads of 4 and then 6 returns true.
bool ReadExact(IStreamTransport& t, uint8_t* p, size_t n, int64_t deadlineMs) {
  while (n > 0) {
    ssize_t r = t.Read(p, n, deadlineMs);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

namespace {
// Raised and lowered only by WaitingForRoom objects, so it counts the writes currently stuck in a
// wait for room.
std::atomic<size_t> g_waitingForRoom{0};
}  // namespace

size_t WritesWaitingForRoom() { return g_waitingForRoom.load(); }
WaitingForRoom::WaitingForRoom() { ++g_waitingForRoom; }
WaitingForRoom::~WaitingForRoom() { --g_waitingForRoom; }

namespace {

// Reads take no lock, while writes hold mutex_. fd_ is atomic so that Close can swap in -1 while a
// reader still runs.
class FdTransport final : public IStreamTransport {
 public:
  FdTransport(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}
  ~FdTransport() override { Close(); }

  bool Handshake(int64_t) override { return true; }

  ssize_t Read(uint8_t* p, size_t n, int64_t deadlineMs) override {
    for (;;) {
      // With a deadline the bytes are usually there already: the wait comes
      // only when they are not.
      ssize_t r = ::recv(fd_.load(), p, n, deadlineMs >= 0 ? MSG_DONTWAIT : 0);
      if (r >= 0) return r;
      if (errno == EINTR) continue;
      // Without a deadline even EAGAIN is an error, since a blocking recv is not expected to
      // return it.
      if (deadlineMs < 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return -1;
      pollfd pfd{fd_.load(), POLLIN, 0};
      int w = PollUntil(&pfd, 1, deadlineMs);
      // PollUntil returning 0 means the deadline passed, which Read reports as -2, apart from the
      // -1 of an error.
      if (w == 0) return -2;
      if (w < 0) return -1;
    }
  }

  bool WriteAll(const uint8_t* p, size_t n, int64_t deadlineMs) override {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return false;
    while (n > 0) {
      // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a SIGPIPE. A partial
      // send advances p and loops for the rest.
      ssize_t r = ::send(fd_, p, n, MSG_NOSIGNAL | (deadlineMs >= 0 ? MSG_DONTWAIT : 0));
      if (r < 0) {
        if (errno == EINTR) continue;
        if (deadlineMs < 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        // A peer that stops reading fills the socket: wait for room, not longer than the deadline.
        pollfd pfd{fd_.load(), POLLOUT, 0};
        // Counted only for the length of the poll, so WritesWaitingForRoom sees writes blocked on
        // a full socket, not ones that are sending.
        WaitingForRoom waiting;
        if (PollUntil(&pfd, 1, deadlineMs) <= 0) return false;
        continue;
      }
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }

  void Shutdown() override {
    // Under closeMutex_, Shutdown cannot reach a descriptor number that Close has already released
    // and the system may have reused.
    std::lock_guard lock(closeMutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  void Close() override {
    // A write in progress ends first (it was shut down before this).
    std::lock_guard writing(mutex_);
    std::lock_guard lock(closeMutex_);
    // exchange(-1) hands the number to close exactly once. A later recv or send on -1 fails, so
    // Read returns -1 and WriteAll returns false.
    if (fd_ >= 0) ::close(fd_.exchange(-1));
  }
  std::string PeerName() const override { return peer_; }

 private:
  std::atomic<int> fd_;
  std::string peer_;
  std::mutex mutex_;       // the writes, which callers already serialise
  std::mutex closeMutex_;  // Shutdown against Close, never held by a wait
};

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The path and its terminating NUL must both fit in sun_path, so a path as long as the array is
  // refused.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::unique_ptr<IStreamTransport> MakeFdTransport(int fd, std::string peer) {
  return std::make_unique<FdTransport>(fd, std::move(peer));
}

std::unique_ptr<IStreamTransport> ConnectUnix(const std::string& path, HRESULT* hr) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) {
    *hr = E_INVALIDARG;
    return nullptr;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *hr = E_FAIL;
    return nullptr;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    ::close(fd);
    *hr = (e == ENOENT || e == ECONNREFUSED) ? REGDB_E_CLASSNOTREG
          : (e == EACCES || e == EPERM)      ? E_ACCESSDENIED
                                             : RPC_S_SERVER_UNAVAILABLE_HR;
    return nullptr;
  }
  return MakeFdTransport(fd, "local");
}

bool ResolveAccessGroup(const std::string& name, const std::string& runDir, gid_t* gid) {
  if (name.empty()) {
    struct stat st;
    if (::stat(runDir.c_str(), &st) != 0) return false;
    *gid = st.st_gid;
    return true;
  }
  std::vector<char> buf(16384);
  group grp;
  group* found = nullptr;
  // A group entry larger than the 16 KiB buffer makes getgrnam_r fail, and so does an unknown
  // name. Both return false.
  if (::getgrnam_r(name.c_str(), &grp, buf.data(), buf.size(), &found) != 0 || !found) return false;
  *gid = found->gr_gid;
  return true;
}

bool UnixPeerAllowed(int fd, gid_t group, std::string* who, uid_t* uid, pid_t* pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    *who = "unknown peer";
    return false;
  }
  *who = "uid[" + std::to_string(cred.uid) + "] pid[" + std::to_string(cred.pid) + "]";
  *uid = cred.uid;
  *pid = cred.pid;
  if (cred.uid == ::geteuid() || cred.uid == 0 || cred.gid == group) return true;
  // Supplementary groups of the peer.
  gid_t groups[256];
  socklen_t glen = sizeof groups;
  // SO_PEERGROUPS fills at most 256 ids. When the call fails, only the tests above count.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &glen) == 0) {
    for (size_t i = 0; i < glen / sizeof(gid_t); ++i) {
      if (groups[i] == group) return true;
    }
  }
  return false;
}

int ListenUnix(const std::string& path, gid_t group, HRESULT* hr) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) {
    *hr = E_INVALIDARG;
    return -1;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *hr = E_ACCESSDENIED;
      return -1;
    }
    HRESULT probe = S_OK;
    // Probes the existing socket by connecting; the temporary transport closes when it goes out of
    // scope. Only a socket nobody answers on is unlinked.
    if (ConnectUnix(path, &probe)) {
      *hr = CO_E_OBJISREG;  // another process serves this class
      return -1;
    }
    ::unlink(path.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *hr = E_FAIL;
    return -1;
  }
  // The mode narrows right after bind; the peer check guards the moment between.
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    *hr = E_ACCESSDENIED;
    return -1;
  }
  ::chmod(path.c_str(), 0660);
  // A failed lchown leaves the socket in its creating group.
  if (::lstat(path.c_str(), &st) == 0 && st.st_gid != group) {
    if (::lchown(path.c_str(), static_cast<uid_t>(-1), group) != 0) {
      // Not a member of that group: only the owner can connect. Reported by the caller.
    }
  }
  *hr = S_OK;
  return fd;
}

}  // namespace platform::rpc
