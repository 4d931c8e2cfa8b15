#include "platform/com/rpc_limits.h"

#include <algorithm>
#include <list>
#include <unordered_map>

#include "platform/com/rpc_connection.h"
#include "platform/time/clock.h"

namespace platform::rpc {

namespace {

// The peers' last lines, oldest first: those whose minute has passed are met
// at the front and dropped there, so a look-up never walks the whole list.
struct PeerLog {
  std::mutex m;
  using Entry = std::pair<std::string, int64_t>;  // cause and peer, when its line went
  std::list<Entry> order;
  std::unordered_map<std::string, std::list<Entry>::iterator> byKey;
  std::unordered_map<std::string, int64_t> shared;  // by cause, for the peers past the cap
};

PeerLog& Log() {
  static auto* log = new PeerLog;  // lives as long as the process
  return *log;
}

// A clock that went back (a test's clock replaced) counts as a minute passed.
bool MinutePassed(int64_t last, int64_t now) { return now < last || now - last >= kPeerLogIntervalMs; }

}  // namespace

bool PeerLogDue(const std::string& cause, const std::string& peer) {
  PeerLog& log = Log();
  std::string key = cause + '\n' + peer;
  const int64_t now = NowMs();
  std::lock_guard lock(log.m);
  while (!log.order.empty() && MinutePassed(log.order.front().second, now)) {
    log.byKey.erase(log.order.front().first);
    log.order.pop_front();
  }
  if (auto it = log.byKey.find(key); it != log.byKey.end()) {
    if (!MinutePassed(it->second->second, now)) return false;
    it->second->second = now;
    log.order.splice(log.order.end(), log.order, it->second);
    return true;
  }
  if (log.byKey.size() < kLoggedPeersCap) {
    log.order.emplace_back(std::move(key), now);
    log.byKey.emplace(log.order.back().first, std::prev(log.order.end()));
    return true;
  }
  // The causes are the code's own few: this map stays small.
  auto [it, fresh] = log.shared.try_emplace(cause, now);
  if (!fresh && !MinutePassed(it->second, now)) return false;
  it->second = now;
  return true;
}

size_t LoggedPeerCount() {
  std::lock_guard lock(Log().m);
  return Log().byKey.size();
}

uint64_t HandshakeGate::TryEnter(int64_t acceptedMs) {
  std::lock_guard lock(m_);
  if (inUse_.size() >= slots_) return 0;
  const uint64_t ticket = nextTicket_++;
  inUse_.push_back({ticket, acceptedMs, {}});
  if (inUseTotal_) ++*inUseTotal_;
  return ticket;
}

void HandshakeGate::Hold(uint64_t ticket, const std::shared_ptr<Connection>& conn) {
  std::lock_guard lock(m_);
  auto it = std::find_if(inUse_.begin(), inUse_.end(), [ticket](const Slot& s) { return s.ticket == ticket; });
  if (it != inUse_.end()) it->conn = conn;
}

void HandshakeGate::Leave(uint64_t ticket) {
  {
    std::lock_guard lock(m_);
    auto it = std::find_if(inUse_.begin(), inUse_.end(), [ticket](const Slot& s) { return s.ticket == ticket; });
    auto failed = std::find(failed_.begin(), failed_.end(), ticket);
    if (it != inUse_.end()) {
      inUse_.erase(it);
      if (inUseTotal_) --*inUseTotal_;
    } else if (failed != failed_.end()) {
      failed_.erase(failed);
      if (inUseTotal_) --*inUseTotal_;
    }
  }
  if (freed_) freed_->Set();
}

bool HandshakeGate::Fail(uint64_t ticket) {
  {
    std::lock_guard lock(m_);
    auto it = std::find_if(inUse_.begin(), inUse_.end(), [ticket](const Slot& s) { return s.ticket == ticket; });
    if (it == inUse_.end()) return false;
    inUse_.erase(it);
    failed_.push_back(ticket);  // still counted in inUseTotal_
  }
  if (freed_) freed_->Set();
  return true;
}

size_t HandshakeGate::InUse() const {
  std::lock_guard lock(m_);
  return inUse_.size();
}

size_t HandshakeGate::Holding() const {
  std::lock_guard lock(m_);
  return inUse_.size() + failed_.size();
}

int64_t HandshakeGate::OldestAcceptedMs() const {
  std::lock_guard lock(m_);
  int64_t oldest = kInfinite;
  for (const Slot& s : inUse_) {
    if (oldest == kInfinite || s.acceptedMs < oldest) oldest = s.acceptedMs;
  }
  return oldest;
}

bool HandshakeGate::EvictOldest() {
  std::shared_ptr<Connection> conn;
  {
    std::lock_guard lock(m_);
    if (inUse_.empty()) return false;
    auto it = std::min_element(inUse_.begin(), inUse_.end(),
                               [](const Slot& a, const Slot& b) { return a.acceptedMs < b.acceptedMs; });
    conn = it->conn.lock();
    inUse_.erase(it);
    if (inUseTotal_) --*inUseTotal_;
  }
  // Its handshake fails at once; its reader's Leave then finds the slot gone.
  if (conn) conn->Abort();
  return true;
}

}  // namespace platform::rpc
