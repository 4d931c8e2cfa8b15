#include "platform/com/rpc_handshake_queue.h"

#include <unistd.h>

#include <algorithm>

#include "platform/com/rpc_connection.h"
#include "platform/time/clock.h"

namespace platform::rpc {

HandshakeQueue::HandshakeQueue(size_t slotsPerAddress, size_t waitingPerAddress)
    : slotsPerAddress_(slotsPerAddress), waitingPerAddress_(waitingPerAddress) {}

HandshakeQueue::~HandshakeQueue() {
  for (auto& [address, a] : addresses_) {
    for (const WaitingConnection& w : a.waiting) ::close(w.fd);
  }
}

namespace {

size_t Silent(const std::vector<WaitingConnection>& waiting) {
  return static_cast<size_t>(
      std::count_if(waiting.begin(), waiting.end(), [](const WaitingConnection& w) { return !w.firstByteCame; }));
}

// Marks those of the silent connections whose first byte is there by now.
void LookForFirstBytes(std::vector<WaitingConnection>& waiting) {
  std::vector<pollfd> fds;
  for (const WaitingConnection& w : waiting) {
    if (!w.firstByteCame) fds.push_back({w.fd, POLLIN, 0});
  }
  if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return;
  size_t i = 0;
  for (WaitingConnection& w : waiting) {
    if (w.firstByteCame) continue;
    // A hang-up or an error counts too: its handshake fails at once.
    if (fds[i++].revents != 0) w.firstByteCame = true;
  }
}

}  // namespace

bool HandshakeQueue::Add(int fd, const std::string& address, const std::string& shown, int64_t acceptedMs) {
  Address& a = addresses_[address];
  if (!a.gate) a.gate = std::make_shared<HandshakeGate>(slotsPerAddress_, freed_);
  // Only connections still silent count against the bound. A client sends its
  // first bytes as soon as it has connected, so a PC's burst of connects
  // (accepted faster than the listener looks at them) waits whole for its
  // slots, while silent connects stay bounded.
  if (Silent(a.waiting) >= waitingPerAddress_) {
    LookForFirstBytes(a.waiting);
    if (Silent(a.waiting) >= waitingPerAddress_) return false;
  }
  a.waiting.push_back({fd, address, shown, acceptedMs + kFirstByteTimeoutMs, acceptedMs + kHelloTimeoutMs, false});
  return true;
}

void HandshakeQueue::AppendPollSet(std::vector<pollfd>* fds) const {
  for (const auto& [address, a] : addresses_) {
    for (const WaitingConnection& w : a.waiting) {
      if (!w.firstByteCame) fds->push_back({w.fd, POLLIN, 0});
    }
  }
}

void HandshakeQueue::MarkPolled(const pollfd* fds, size_t count) {
  // The same walk as AppendPollSet: nothing has changed the map in between.
  size_t i = 0;
  for (auto& [address, a] : addresses_) {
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
  for (auto& [address, a] : addresses_) {
    auto& v = a.waiting;
    for (auto it = v.begin(); it != v.end();) {
      if (!it->firstByteCame) {
        ++it;
        continue;
      }
      if (!a.gate->TryEnter()) break;
      out.push_back({std::move(*it), a.gate});
      it = v.erase(it);
    }
  }
  return out;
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
      } else {
        ++w;
      }
    }
    // An address that neither waits nor handshakes is forgotten.
    if (v.empty() && it->second.gate->InUse() == 0) {
      it = addresses_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

std::vector<WaitingConnection> HandshakeQueue::TakeAll() {
  std::vector<WaitingConnection> out;
  for (auto& [address, a] : addresses_) {
    for (WaitingConnection& w : a.waiting) out.push_back(std::move(w));
    a.waiting.clear();
  }
  return out;
}

int64_t HandshakeQueue::NextDeadline() const {
  int64_t next = kInfinite;
  for (const auto& [address, a] : addresses_) {
    for (const WaitingConnection& w : a.waiting) {
      const int64_t d = w.firstByteCame ? w.helloDeadlineMs : std::min(w.firstByteDeadlineMs, w.helloDeadlineMs);
      if (next == kInfinite || d < next) next = d;
    }
  }
  return next;
}

size_t HandshakeQueue::Waiting() const {
  size_t n = 0;
  for (const auto& [address, a] : addresses_) n += a.waiting.size();
  return n;
}

}  // namespace platform::rpc
