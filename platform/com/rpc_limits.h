// What peers may hold of this process's RPC: the log of refusals at most once
// a minute per peer, and the gate that keeps one address's unauthenticated TLS
// handshakes from piling up threads. The connection caps themselves are counted where
// the server connections live (the runtime).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/sync/event.h"

namespace platform::rpc {

constexpr int64_t kPeerLogIntervalMs = 60000;
// TLS handshakes (each with the hello after it) in progress at once from one
// source address. Its further connections wait, without a thread, for one of
// its slots; a PC that opens many connections at once (a remote monitor's
// controls) has them served a few at a time.
constexpr size_t kHandshakesPerAddress = 4;
// Connections of one address still waiting for their first byte; past that a
// new one is closed at once. (Those whose first byte has come wait for a
// handshake slot, bounded by the connection caps.)
constexpr size_t kWaitingHandshakesPerAddress = 64;
// From the accept, the first byte of the TLS handshake comes within this time
// (the handshake and the hello still have their 10 s in all).
constexpr int64_t kFirstByteTimeoutMs = 2000;

// True when a line about this peer and cause may be logged now: the first
// time, then again once a minute has passed on the platform clock.
bool PeerLogDue(const std::string& cause, const std::string& peer);

// The handshake slots of one source address. Leave() also sets the listener's
// freed event, so that a connection waiting for the slot gets it.
class HandshakeGate {
 public:
  HandshakeGate(size_t slots, std::shared_ptr<FdEvent> freed) : slots_(slots), freed_(std::move(freed)) {}
  HandshakeGate(const HandshakeGate&) = delete;
  HandshakeGate& operator=(const HandshakeGate&) = delete;

  bool TryEnter();
  void Leave();
  size_t InUse() const;

 private:
  const size_t slots_;
  const std::shared_ptr<FdEvent> freed_;
  mutable std::mutex m_;
  size_t inUse_ = 0;
};

}  // namespace platform::rpc
