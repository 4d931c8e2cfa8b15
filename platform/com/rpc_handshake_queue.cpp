#include "platform/com/rpc_handshake_queue.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/com/rpc_connection.h"
#include "platform/time/clock.h"

namespace platform::rpc {

std::string AddressGroup(const std::string& address) {
  const size_t percent = address.find('%');
  const std::string bare = address.substr(0, percent);
  const std::string scope = percent == std::string::npos ? "" : address.substr(percent);
  in6_addr a{};
  if (bare.find(':') == std::string::npos || ::inet_pton(AF_INET6, bare.c_str(), &a) != 1) return address;
  // One site commonly holds a whole /64: its addresses count as one.
  std::memset(a.s6_addr + 8, 0, 8);
  char text[INET6_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET6, &a, text, sizeof text)) return address;
  return std::string(text) + "/64" + scope;
}

HandshakeQueue::HandshakeQueue(UnkeyedBounds bounds) : bounds_(bounds) {}

HandshakeQueue::~HandshakeQueue() {
  for (auto& [group, a] : addresses_) {
    for (const WaitingConnection& w : a.waiting) ::close(w.fd);
  }
}

HandshakeQueue::Admission HandshakeQueue::Add(int fd, const std::string& address, const std::string& shown,
                                              int64_t acceptedMs) {
  Admission admission;
  Address& a = addresses_[AddressGroup(address)];
  if (!a.gate) a.gate = std::make_shared<HandshakeGate>(bounds_.slotsPerAddress, freed_, handshaking_);
  // Whatever it has sent, a connection without the key holds a place: one
  // byte, part of a record or a whole ClientHello cost as much as nothing
  // (one that sends nothing goes soonest: its first byte is due within 2 s).
  // So a PC's burst is taken whole up to the bound, however late its
  // threads' first bytes follow their connects.
  const size_t mine = a.Held();
  if (mine >= bounds_.perAddress || (Unkeyed() >= bounds_.total && !MakeRoom(mine, &admission))) {
    admission.refusal = Refusal::kTooManyUnkeyed;
    return admission;
  }
  a.waiting.push_back(
      {fd, address, shown, acceptedMs, acceptedMs + kFirstByteTimeoutMs, acceptedMs + kHelloTimeoutMs, false});
  ++waiting_;
  return admission;
}

bool HandshakeQueue::MakeRoom(size_t mine, Admission* admission) {
  // Only when the share is full, which bounds the walk by the share. Of the
  // addresses that hold the most, the one with the oldest connection gives.
  Address* most = nullptr;
  const std::string* mostGroup = nullptr;
  size_t mostHeld = 0;
  int64_t mostOldest = kInfinite;
  for (auto& [group, a] : addresses_) {
    const size_t held = a.Held();
    if (held == 0 || held < mostHeld || !a.Evictable()) continue;
    const int64_t oldest = a.OldestAcceptedMs();
    if (held == mostHeld && oldest >= mostOldest) continue;
    most = &a;
    mostGroup = &group;
    mostHeld = held;
    mostOldest = oldest;
  }
  if (!most || mostHeld <= mine) return false;
  const int64_t oldestHandshake = most->gate->OldestAcceptedMs();
  if (!most->waiting.empty() &&
      (oldestHandshake == kInfinite || most->waiting.front().acceptedMs <= oldestHandshake)) {
    admission->evicted = std::move(most->waiting.front());
    most->waiting.erase(most->waiting.begin());
    --waiting_;
  } else if (!most->gate->EvictOldest()) {
    // Its handshakes ended meanwhile: no place went, and the newcomer is refused.
    return false;
  }
  admission->evictedGroup = *mostGroup;
  return true;
}

void HandshakeQueue::AppendPollSet(std::vector<pollfd>* fds) const {
  for (const auto& [group, a] : addresses_) {
    for (const WaitingConnection& w : a.waiting) {
      if (!w.firstByteCame) fds->push_back({w.fd, POLLIN, 0});
    }
  }
}

void HandshakeQueue::MarkPolled(const pollfd* fds, size_t count) {
  // The same walk as AppendPollSet: nothing has changed the map in between.
  size_t i = 0;
  for (auto& [group, a] : addresses_) {
    for (WaitingConnection& w : a.waiting) {
      if (w.firstByteCame) continue;
      if (i >= count) return;
      // A hang-up or an error counts too: its handshake fails at once.
      if (fds[i].fd == w.fd && fds[i].revents != 0) w.firstByteCame = true;
      ++i;
    }
  }
}

std::vector<StartableConnection> HandshakeQueue::TakeStartable() {
  std::vector<StartableConnection> out;
  for (auto& [group, a] : addresses_) {
    auto& v = a.waiting;
    for (auto it = v.begin(); it != v.end();) {
      if (!it->firstByteCame) {
        ++it;
        continue;
      }
      const uint64_t ticket = a.gate->TryEnter(it->acceptedMs);
      if (ticket == 0) break;
      out.push_back({std::move(*it), HandshakeSlot{a.gate, ticket}});
      it = v.erase(it);
      --waiting_;
    }
  }
  return out;
}

void HandshakeQueue::Return(StartableConnection s) {
  Address& a = addresses_[AddressGroup(s.connection.address)];
  if (!a.gate) a.gate = s.slot.gate;
  auto& v = a.waiting;
  auto at = std::find_if(v.begin(), v.end(), [&](const WaitingConnection& w) {
    return w.acceptedMs > s.connection.acceptedMs;
  });
  v.insert(at, std::move(s.connection));
  ++waiting_;
  s.slot.Leave();
}

std::vector<WaitingConnection> HandshakeQueue::TakeExpired(int64_t now) {
  std::vector<WaitingConnection> out;
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    auto& v = it->second.waiting;
    for (auto w = v.begin(); w != v.end();) {
      const bool silent = !w->firstByteCame && now >= w->firstByteDeadlineMs;
      if (silent || now >= w->helloDeadlineMs) {
        out.push_back(std::move(*w));
        w = v.erase(w);
        --waiting_;
      } else {
        ++w;
      }
    }
    // An address that neither waits nor handshakes is forgotten.
    if (v.empty() && it->second.gate->Holding() == 0) {
      it = addresses_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

std::vector<WaitingConnection> HandshakeQueue::TakeAll() {
  std::vector<WaitingConnection> out;
  for (auto& [group, a] : addresses_) {
    for (WaitingConnection& w : a.waiting) out.push_back(std::move(w));
    a.waiting.clear();
  }
  waiting_ = 0;
  return out;
}

int64_t HandshakeQueue::NextDeadline() const {
  int64_t next = kInfinite;
  for (const auto& [group, a] : addresses_) {
    for (const WaitingConnection& w : a.waiting) {
      const int64_t d = w.firstByteCame ? w.helloDeadlineMs : std::min(w.firstByteDeadlineMs, w.helloDeadlineMs);
      if (next == kInfinite || d < next) next = d;
    }
  }
  return next;
}

}  // namespace platform::rpc
