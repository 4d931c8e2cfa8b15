// One length-prefixed message off a transport. What a peer makes this process
// hold is bounded by what it has really sent: the buffer grows with the bytes
// that arrived, in steps of at most 64 KiB, never from the length announced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/rpc_transport.h"

namespace platform::rpc {

// The largest step a message buffer grows by.
constexpr size_t kMessageGrowthStep = 64 * 1024;
// From its first byte, a message must be complete within this time.
constexpr int64_t kMessageTimeoutMs = 10000;

enum class ReadStatus { kOk, kClosed, kTimedOut, kBadLength };

// Reads one message (its type byte and fields, the length prefix taken off)
// into *msg. Its first byte must come by firstByteDeadlineMs (kInfinite: no
// limit); the rest within kMessageTimeoutMs of the first byte and, when given,
// by the same deadline. Deadlines are on platform::CurrentClock().
ReadStatus ReadMessage(IStreamTransport& t, std::vector<uint8_t>* msg, int64_t firstByteDeadlineMs);

// The buffer bytes this process holds for messages not yet complete.
size_t IncompleteMessageBytes();

}  // namespace platform::rpc
