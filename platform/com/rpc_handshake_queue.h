// The TLS listener's accepted connections that have no handshake thread yet.
// A connection waits here, held by the listener alone, until its first byte
// has come and its source address has a free handshake slot; one that stays
// silent past the first-byte time, or waits past its hello deadline, goes. So
// idle or slow connects from one address cost no thread and keep no other
// address out. Only the silent ones of an address are bounded: one whose
// first byte has come waits for its slot, however many came with it.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/rpc_limits.h"
#include "platform/sync/event.h"

namespace platform::rpc {

struct WaitingConnection {
  int fd = -1;
  std::string address;  // the source address: what the slots and caps count
  std::string shown;    // "address:port", for the log
  int64_t firstByteDeadlineMs = 0;
  int64_t helloDeadlineMs = 0;
  bool firstByteCame = false;
};

// A connection whose turn has come: its address's slot is taken for it.
struct StartableConnection {
  WaitingConnection connection;
  std::shared_ptr<HandshakeGate> gate;
};

class HandshakeQueue {
 public:
  explicit HandshakeQueue(size_t slotsPerAddress = kHandshakesPerAddress,
                          size_t waitingPerAddress = kWaitingHandshakesPerAddress);
  ~HandshakeQueue();  // closes every descriptor still waiting
  HandshakeQueue(const HandshakeQueue&) = delete;
  HandshakeQueue& operator=(const HandshakeQueue&) = delete;

  // Takes an accepted descriptor (deadlines counted from acceptedMs). False,
  // the descriptor left to the caller, when its address has the most waiting
  // for their first byte.
  bool Add(int fd, const std::string& address, const std::string& shown, int64_t acceptedMs);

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
  // Those past their deadlines at now: the caller logs and closes them.
  std::vector<WaitingConnection> TakeExpired(int64_t now);
  // Every waiting connection, for the listener's end: the caller closes them.
  std::vector<WaitingConnection> TakeAll();
  // The earliest deadline of a waiting connection (kInfinite: none waits).
  int64_t NextDeadline() const;
  size_t Waiting() const;

 private:
  struct Address {
    std::shared_ptr<HandshakeGate> gate;
    std::vector<WaitingConnection> waiting;
  };

  const size_t slotsPerAddress_;
  const size_t waitingPerAddress_;
  const std::shared_ptr<FdEvent> freed_ = std::make_shared<FdEvent>();
  std::unordered_map<std::string, Address> addresses_;
};

}  // namespace platform::rpc
