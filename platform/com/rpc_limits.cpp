#include "platform/com/rpc_limits.h"

#include "platform/time/clock.h"

namespace platform::rpc {

namespace {
// Beyond this many remembered peers, those whose minute has passed are forgotten.
constexpr size_t kPrunePeersAbove = 1024;
}  // namespace

bool PeerLogDue(const std::string& cause, const std::string& peer) {
  static std::mutex m;
  static auto* last = new std::unordered_map<std::string, int64_t>;  // lives as long as the process
  const std::string key = cause + '\n' + peer;
  const int64_t now = NowMs();
  std::lock_guard lock(m);
  if (last->size() > kPrunePeersAbove) {
    std::erase_if(*last, [now](const auto& e) { return now - e.second >= kPeerLogIntervalMs; });
  }
  auto [it, fresh] = last->try_emplace(key, now);
  if (fresh) return true;
  // A clock that went back (a test's clock replaced) counts as a minute passed.
  if (now >= it->second && now - it->second < kPeerLogIntervalMs) return false;
  it->second = now;
  return true;
}

bool HandshakeGate::HasRoom() const {
  std::lock_guard lock(m_);
  return inUse_ < slots_;
}

void HandshakeGate::Enter() {
  std::lock_guard lock(m_);
  ++inUse_;
}

void HandshakeGate::Leave() {
  {
    std::lock_guard lock(m_);
    if (inUse_ > 0) --inUse_;
  }
  freed_.Set();
}

}  // namespace platform::rpc
