// What peers may hold of this process's RPC: the log of refusals at most once
// a minute per peer, and the gate that keeps one address's unauthenticated TLS
// handshakes from piling up threads. The connection caps themselves are counted where
// the server connections live (the runtime).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/event.h"

namespace platform::rpc {

class Connection;

constexpr int64_t kPeerLogIntervalMs = 60000;
// Peers remembered by the once-a-minute log at most. Past it, a new peer's
// line is shared: one a minute per cause for all of them.
constexpr size_t kLoggedPeersCap = 1024;
// TLS handshakes (each with the hello after it) in progress at once from one
// source address. Its further connections wait, without a thread, for one of
// its slots; a PC that opens many connections at once (a remote monitor's
// controls) has them served a few at a time.
constexpr size_t kHandshakesPerAddress = 4;
// From the accept, the first byte of the TLS handshake comes within this time
// (the handshake and the hello still have their 10 s in all).
constexpr int64_t kFirstByteTimeoutMs = 2000;

// True when a line about this peer and cause may be logged now: the first
// time, then again once a minute has passed on the platform clock. Costs the
// same however many peers are remembered.
bool PeerLogDue(const std::string& cause, const std::string& peer);
// Peers the log remembers now, never more than kLoggedPeersCap (tests).
size_t LoggedPeerCount();

// The handshake slots of one source address. Each handshake holds its slot by
// a ticket; Leave() also sets the listener's freed event, so that a
// connection waiting for the slot gets it.
class HandshakeGate {
 public:
  // inUseTotal, when given, counts the slots in use of every gate that shares it.
  HandshakeGate(size_t slots, std::shared_ptr<FdEvent> freed,
                std::shared_ptr<std::atomic<size_t>> inUseTotal = nullptr)
      : slots_(slots), freed_(std::move(freed)), inUseTotal_(std::move(inUseTotal)) {}
  HandshakeGate(const HandshakeGate&) = delete;
  HandshakeGate& operator=(const HandshakeGate&) = delete;

  // A slot for a connection accepted at acceptedMs: its ticket, 0 when every
  // slot is taken.
  uint64_t TryEnter(int64_t acceptedMs);
  // The connection whose handshake holds the ticket's slot (an eviction ends it).
  void Hold(uint64_t ticket, const std::shared_ptr<Connection>& conn);
  // Gives the slot back, or the place of a handshake that failed; a ticket
  // already given back or evicted changes nothing.
  void Leave(uint64_t ticket);
  // The handshake failed: its slot is free for the address's next one, but
  // the connection still counts as unkeyed (Holding) until Leave, when its
  // place goes back. False when the ticket was evicted or given back.
  bool Fail(uint64_t ticket);
  // Handshakes in progress.
  size_t InUse() const;
  // Those, and the failed ones whose place has not gone back yet.
  size_t Holding() const;
  // When the oldest handshake in progress was accepted (kInfinite: none is).
  int64_t OldestAcceptedMs() const;
  // Frees the slot of the oldest handshake at once and ends its connection.
  // False when none is in progress.
  bool EvictOldest();

 private:
  struct Slot {
    uint64_t ticket;
    int64_t acceptedMs;
    std::weak_ptr<Connection> conn;
  };

  const size_t slots_;
  const std::shared_ptr<FdEvent> freed_;
  const std::shared_ptr<std::atomic<size_t>> inUseTotal_;
  mutable std::mutex m_;
  std::vector<Slot> inUse_;      // in the order they were entered
  std::vector<uint64_t> failed_;  // tickets of the failed ones
  uint64_t nextTicket_ = 1;
};

// A handshake's hold on its slot, carried with the connection until its hello
// is done or has failed.
struct HandshakeSlot {
  std::shared_ptr<HandshakeGate> gate;
  uint64_t ticket = 0;
  // Gives the slot back once; later calls do nothing.
  void Leave() {
    if (gate) gate->Leave(ticket);
    gate.reset();
  }
  // The handshake failed: the slot is free, the place held until Leave.
  void Fail() {
    if (gate && !gate->Fail(ticket)) gate.reset();
  }
};

}  // namespace platform::rpc
