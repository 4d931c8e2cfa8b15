// The byte streams the RPC runs on: a Unix stream socket in the runtime folder
// and a TLS-PSK connection over TCP. The protocol above sees only this interface.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_types.h"

namespace platform::rpc {

// Deadlines are milliseconds on platform::CurrentClock() (kInfinite: none), so
// that a test's fake clock ends a wait for a slow peer.
class IStreamTransport {
 public:
  virtual ~IStreamTransport() = default;
  // Completes the transport's own handshake (TLS); false refuses the peer.
  virtual bool Handshake(int64_t deadlineMs) = 0;
  // Reads up to n bytes: >0 bytes read, 0 end of stream, -1 error or shut down,
  // -2 the deadline passed.
  virtual ssize_t Read(uint8_t* p, size_t n, int64_t deadlineMs) = 0;
  // Writes every byte by the deadline or fails (a stream whose write failed
  // or ran out of time is unusable: part of a message may be out). Callers
  // serialise their writes.
  virtual bool WriteAll(const uint8_t* p, size_t n, int64_t deadlineMs) = 0;
  // Wakes a blocked Read and fails all further I/O. Any thread, any time.
  virtual void Shutdown() = 0;
  // Closes every descriptor of the transport at once, not when the object
  // goes (a proxy a client kept may hold it for long): once the reader has
  // ended, on the thread that joined it. From then on Shutdown and writes
  // touch no descriptor, whose number may by then be another client's or a
  // database file's; a write fails.
  virtual void Close() = 0;
  // Who is on the other side, for logs.
  virtual std::string PeerName() const = 0;
};

// Reads exactly n bytes; false on end of stream, error or the deadline.
bool ReadExact(IStreamTransport& t, uint8_t* p, size_t n, int64_t deadlineMs);

// Writes of this process waiting for room on a peer that does not read (tests).
size_t WritesWaitingForRoom();
// Counts a write of the transports while it waits for room.
class WaitingForRoom {
 public:
  WaitingForRoom();
  ~WaitingForRoom();
  WaitingForRoom(const WaitingForRoom&) = delete;
  WaitingForRoom& operator=(const WaitingForRoom&) = delete;
};

// --- Unix socket ---------------------------------------------------------

std::unique_ptr<IStreamTransport> MakeFdTransport(int fd, std::string peer);
// Connects to a listening Unix socket; null with *hr set on failure.
std::unique_ptr<IStreamTransport> ConnectUnix(const std::string& path, HRESULT* hr);

// The group whose members may connect besides the owner: the named group, or
// the runtime folder's group when the name is empty. Returns false when the
// named group does not exist.
bool ResolveAccessGroup(const std::string& name, const std::string& runDir, gid_t* gid);
// The peer of a connected Unix socket is our own user, root, or a member of
// the group. *who receives "uid[%u] pid[%d]" for logs, *uid the peer's user
// and *pid its process.
bool UnixPeerAllowed(int fd, gid_t group, std::string* who, uid_t* uid, pid_t* pid);

// Binds a Unix socket at path (mode 0660, group gid when that can be set).
// Refuses when a live server already listens there; removes a stale one.
int ListenUnix(const std::string& path, gid_t group, HRESULT* hr);

// --- TCP + TLS-PSK -------------------------------------------------------

// Who reads a key file. The engine's key is its user's alone. A client's key may
// serve every desktop user of a PC: root's or the running user's, readable by a
// group the running user is in, never by others.
enum class KeyUse { kListen, kConnect };

// Reads the pre-shared key, holding 32 to 128 hex digits. For kListen the file
// belongs to the running user with mode 0600 (no group or other bits); for
// kConnect it belongs to root or the running user with mode 0600 or 0640, the
// group then one the running user is in. *why explains a refusal, naming the
// file and what is wrong; the key itself never appears in it.
bool LoadPskKeyFile(const std::string& path, std::vector<uint8_t>* key, std::string* why,
                    KeyUse use = KeyUse::kListen);

class TlsContext;
// A TLS-PSK context for one side with its key.
std::shared_ptr<TlsContext> MakeTlsContext(bool server, const std::vector<uint8_t>& key, std::string* why);
std::unique_ptr<IStreamTransport> MakeTlsTransport(int fd, std::shared_ptr<TlsContext> ctx, std::string peer);

// Listens on all addresses at port (0: any free port); *boundPort receives it.
int ListenTcp(uint16_t port, uint16_t* boundPort, HRESULT* hr);
// Connects to host:port (name or address) by the deadline (ms on the platform
// clock, kInfinite for none); -1 with *hr on failure or when it passed. The
// descriptor is non-blocking.
int ConnectTcp(const std::string& host, uint16_t port, int64_t deadlineMs, HRESULT* hr);

}  // namespace platform::rpc
