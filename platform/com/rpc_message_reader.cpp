/*
 * Reads one message as a 4-byte big length prefix followed by that many body bytes, and returns
 * how the read ended. The body buffer grows in steps that double up to kMessageGrowthStep and
 * never go past the announced length, so each step needs bytes that really arrived. A process-wide
 * counter, kept by HeldBytes for the length of one read, adds up the capacity of every buffer
 * whose message is still incomplete; IncompleteMessageBytes reports it.
 */
#include "platform/com/rpc_message_reader.h"

#include <algorithm>
#include <atomic>

#include "platform/com/rpc_wire.h"
#include "platform/time/clock.h"

namespace platform::rpc {

namespace {

// The first step: most messages are far smaller and fit at once.
constexpr size_t kFirstStep = 4096;

// Sum over all threads of the capacities counted by live HeldBytes objects.
std::atomic<size_t> g_incomplete{0};

// Counts a buffer's capacity as held while its message is incomplete.
class HeldBytes {
 public:
  ~HeldBytes() { g_incomplete.fetch_sub(counted_); }
  void Track(size_t capacity) {
    // Adds only the growth since the last call, so a buffer going from 4096 to 8192 bytes of
    // capacity adds 4096.
    g_incomplete.fetch_add(capacity - counted_);
    counted_ = capacity;
  }

 private:
  size_t counted_ = 0;
};

}  // namespace

ReadStatus ReadMessage(IStreamTransport& t, std::vector<uint8_t>* msg, int64_t firstByteDeadlineMs) {
  msg->clear();
  uint8_t head[4];
  ssize_t got = t.Read(head, sizeof head, firstByteDeadlineMs);
  if (got == -2) return ReadStatus::kTimedOut;
  if (got <= 0) return ReadStatus::kClosed;
  // The clock for the rest of the message starts once the first byte is in.
  int64_t deadline = NowMs() + kMessageTimeoutMs;
  if (firstByteDeadlineMs >= 0) deadline = std::min(deadline, firstByteDeadlineMs);
  for (size_t have = static_cast<size_t>(got); have < sizeof head;) {
    ssize_t r = t.Read(head + have, sizeof head - have, deadline);
    if (r == -2) return ReadStatus::kTimedOut;
    if (r <= 0) return ReadStatus::kClosed;
    have += static_cast<size_t>(r);
  }
  const uint32_t n = ByteReader(head, sizeof head).U32();
  if (n == 0 || n > kMaxMessageBytes) return ReadStatus::kBadLength;

  // Declared before the first growth so that its destructor subtracts the count on every return,
  // time-outs and closes included.
  HeldBytes held;
  size_t have = 0;
  while (have < n) {
    if (have == msg->size()) {
      // For n = 100000 the size goes 4096, 8192, 16384, 32768, 65536, then 100000, because the
      // last step is held to the 34464 bytes still missing.
      const size_t step = std::min({n - have, std::max(have, kFirstStep), kMessageGrowthStep});
      // reserve() allocates exactly what is asked, so the capacity follows the steps.
      std::vector<uint8_t> grown;
      grown.reserve(have + step);
      grown.assign(msg->begin(), msg->end());
      grown.resize(have + step);
      msg->swap(grown);
      held.Track(msg->capacity());
    }
    ssize_t r = t.Read(msg->data() + have, msg->size() - have, deadline);
    if (r == -2) return ReadStatus::kTimedOut;
    if (r <= 0) return ReadStatus::kClosed;
    have += static_cast<size_t>(r);
  }
  return ReadStatus::kOk;
}

size_t IncompleteMessageBytes() { return g_incomplete.load(); }

}  // namespace platform::rpc
