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

bool HandshakeGate::TryEnter() {
  std::lock_guard lock(m_);
  if (inUse_ >= slots_) return false;
  ++inUse_;
  return true;
}

void HandshakeGate::Leave() {
  {
    std::lock_guard lock(m_);
    if (inUse_ > 0) --inUse_;
  }
  if (freed_) freed_->Set();
}

size_t HandshakeGate::InUse() const {
  std::lock_guard lock(m_);
  return inUse_;
}

}  // namespace platform::rpc
