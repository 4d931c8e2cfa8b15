// The TLS listener's accepted connections that have no handshake thread yet.
// A connection waits here, held by the listener alone, until its first byte
// has come and its source address has a free handshake slot; one that stays
// silent past the first-byte time, or waits past its hello deadline, goes. So
// idle or slow connects from one address cost no thread and keep no other
// address out.
//
// Every connection that has not finished its hello ("unkeyed": waiting here,
// in its handshake, or failed and not yet closed by the reaper) counts,
// whatever it has sent: per address (an IPv6 source by its /64, a link-local
// one per interface) up to a bound, and all addresses together up to a share
// of the connection cap. So a flood of connects that fail at once holds no
// more than its bound, however far the reaper is behind. When the share is
// full, an address that holds fewer than the address holding the most takes
// the place of that address's oldest live one: a newcomer is admitted unless
// the share is full of dying ones, a flooder only churns its own.
#pragma once

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/rpc_limits.h"
#include "platform/com/rpc_settings.h"
#include "platform/sync/event.h"
#include "platform/time/clock.h"

namespace platform::rpc {

struct WaitingConnection {
  int fd = -1;
  std::string address;  // the source address: what the connection caps count
  std::string shown;    // "address:port", for the log
  int64_t acceptedMs = 0;
  int64_t firstByteDeadlineMs = 0;
  int64_t helloDeadlineMs = 0;
  bool firstByteCame = false;
};

// A connection whose turn has come: its address's slot is taken for it.
struct StartableConnection {
  WaitingConnection connection;
  HandshakeSlot slot;
};

// What the connections without the key may hold.
struct UnkeyedBounds {
  size_t perAddress = kDefaultMaxUnkeyedPerAddress;
  size_t total = kDefaultMaxConnections / 2;
  size_t slotsPerAddress = kHandshakesPerAddress;
};

// The key under which a source address's connections are counted: an IPv4
// address as it is, an IPv6 address by its /64 ("2001:db8:1:2::/64"), with
// its scope when it has one ("fe80::/64%2": link-local addresses of every
// interface share one /64, but each interface is another network).
std::string AddressGroup(const std::string& address);

class HandshakeQueue {
 public:
  explicit HandshakeQueue(UnkeyedBounds bounds = {});
  ~HandshakeQueue();  // closes every descriptor still waiting
  HandshakeQueue(const HandshakeQueue&) = delete;
  HandshakeQueue& operator=(const HandshakeQueue&) = delete;

  enum class Refusal { kNone, kTooManyUnkeyed };
  struct Admission {
    Refusal refusal = Refusal::kNone;  // kNone: queued, the descriptor is the queue's
    // The share was full: the address that held the most lost its oldest
    // connection for this one. A waiting one comes back here for the caller
    // to close; one in its handshake has been ended.
    std::string evictedGroup;
    std::optional<WaitingConnection> evicted;
  };
  // Takes an accepted descriptor (deadlines counted from acceptedMs), unless
  // its address, or all of them, hold as many as they may: then the
  // descriptor stays the caller's.
  Admission Add(int fd, const std::string& address, const std::string& shown, int64_t acceptedMs);

  // Readable when a slot was given back (Leave); the listener polls it.
  int FreedFd() const { return freed_->Fd(); }
  void ClearFreed() { freed_->Reset(); }

  // The descriptors whose first byte is still awaited, to poll for POLLIN;
  // then MarkPolled with the same array once poll has filled revents.
  void AppendPollSet(std::vector<pollfd>* fds) const;
  void MarkPolled(const pollfd* fds, size_t count);

  // Those whose turn has come, in arrival order per address, each with its
  // slot taken: the caller starts their handshakes and owns the descriptors.
  std::vector<StartableConnection> TakeStartable();
  // A connection taken to start whose handshake could not start: it waits
  // again in its place, its slot given back.
  void Return(StartableConnection s);
  // Those past their deadlines at now: the caller logs and closes them.
  std::vector<WaitingConnection> TakeExpired(int64_t now);
  // Every waiting connection, for the listener's end: the caller closes them.
  std::vector<WaitingConnection> TakeAll();
  // The earliest deadline of a waiting connection (kInfinite: none waits).
  int64_t NextDeadline() const;
  size_t Waiting() const { return waiting_; }
  // Connections without the key: waiting here or in their handshake.
  size_t Unkeyed() const { return waiting_ + handshaking_->load(); }

 private:
  struct Address {
    std::shared_ptr<HandshakeGate> gate;
    std::vector<WaitingConnection> waiting;  // in arrival order
    size_t Held() const { return waiting.size() + gate->Holding(); }
    // Live ones, which an eviction may end: a failed one goes anyway.
    bool Evictable() const { return !waiting.empty() || gate->InUse() > 0; }
    int64_t OldestAcceptedMs() const {
      const int64_t handshake = gate->OldestAcceptedMs();
      if (waiting.empty()) return handshake;
      return handshake == kInfinite ? waiting.front().acceptedMs : std::min(handshake, waiting.front().acceptedMs);
    }
  };
  // Makes room in a full share for a connection of the address that holds
  // `mine`; false when no address holds more.
  bool MakeRoom(size_t mine, Admission* admission);

  const UnkeyedBounds bounds_;
  const std::shared_ptr<FdEvent> freed_ = std::make_shared<FdEvent>();
  const std::shared_ptr<std::atomic<size_t>> handshaking_ = std::make_shared<std::atomic<size_t>>(0);
  size_t waiting_ = 0;
  std::unordered_map<std::string, Address> addresses_;  // by AddressGroup
};

}  // namespace platform::rpc
