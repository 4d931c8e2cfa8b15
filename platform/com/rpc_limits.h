// What peers may hold of this process's RPC: the log of refusals at most once
// a minute per peer, and the gate that keeps unauthenticated TLS handshakes
// from piling up threads. The connection caps themselves are counted where
// the server connections live (the runtime).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/sync/event.h"

namespace platform::rpc {

constexpr int64_t kPeerLogIntervalMs = 60000;
// TLS handshakes (with the hello after them) in progress at once; further
// connections wait in the listen queue until one ends.
constexpr size_t kMaxTlsHandshakes = 32;

// True when a line about this peer and cause may be logged now: the first
// time, then again once a minute has passed on the platform clock.
bool PeerLogDue(const std::string& cause, const std::string& peer);

class HandshakeGate {
 public:
  explicit HandshakeGate(size_t slots) : slots_(slots) {}
  HandshakeGate(const HandshakeGate&) = delete;
  HandshakeGate& operator=(const HandshakeGate&) = delete;

  bool HasRoom() const;
  void Enter();
  // Also makes Fd() readable, so that a listener waiting for room looks again.
  void Leave();
  int Fd() const { return freed_.Fd(); }
  void ClearFreed() { freed_.Reset(); }

 private:
  const size_t slots_;
  mutable std::mutex m_;
  size_t inUse_ = 0;
  FdEvent freed_;
};

}  // namespace platform::rpc
