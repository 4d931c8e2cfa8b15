// The TLS listener's waiting connections, without the listener: socket pairs
// stand for accepted connections, a test's own poll for the listener's.
#include "platform/com/rpc_handshake_queue.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/com/rpc_connection.h"

using namespace platform;
using namespace platform::rpc;

namespace {

constexpr int64_t kAccepted = 1000;

// One accepted connection: the server end goes into the queue, the test
// writes the client's first byte on the other.
struct Peer {
  Peer() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
      server = sv[0];
      client = sv[1];
    }
  }
  ~Peer() { ::close(client); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  void FirstByte() const {
    const uint8_t b = 0x16;  // a TLS handshake record
    ASSERT_EQ(::write(client, &b, 1), 1);
  }
  int server = -1;
  int client = -1;
};

void CloseAll(const std::vector<WaitingConnection>& v) {
  for (const WaitingConnection& w : v) ::close(w.fd);
}

class HandshakeQueueTest : public ::testing::Test {
 protected:
  // What the listener does after its poll.
  void Poll() {
    std::vector<pollfd> fds;
    queue.AppendPollSet(&fds);
    ASSERT_GE(::poll(fds.data(), fds.size(), 0), 0);
    queue.MarkPolled(fds.data(), fds.size());
  }
  Peer& Accept(const char* address, int64_t at = kAccepted) {
    peers.push_back(std::make_unique<Peer>());
    Peer& p = *peers.back();
    EXPECT_TRUE(queue.Add(p.server, address, std::string(address) + ":1", at));
    return p;
  }
  // Startable connections: their descriptors are the caller's then.
  std::vector<StartableConnection> Start() {
    auto started = queue.TakeStartable();
    for (const StartableConnection& s : started) ::close(s.connection.fd);
    return started;
  }

  std::vector<std::unique_ptr<Peer>> peers;
  HandshakeQueue queue;
};

TEST_F(HandshakeQueueTest, AConnectionStartsOnlyOnceItsFirstByteHasCome) {
  Peer& silent = Accept("10.0.0.1");
  Peer& talking = Accept("10.0.0.1");
  talking.FirstByte();
  Poll();
  auto started = Start();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].connection.fd, talking.server);
  EXPECT_EQ(started[0].connection.helloDeadlineMs, kAccepted + kHelloTimeoutMs);
  EXPECT_EQ(queue.Waiting(), 1u);
  (void)silent;
}

TEST_F(HandshakeQueueTest, AnAddressHasAFewSlotsAndTheNextTakesTheFirstOneGivenBack) {
  std::vector<Peer*> a;
  for (size_t i = 0; i < kHandshakesPerAddress + 2; ++i) {
    a.push_back(&Accept("10.0.0.1"));
    a.back()->FirstByte();
  }
  Peer& other = Accept("10.0.0.2");
  other.FirstByte();
  Poll();
  auto started = Start();
  // Four of the first address in arrival order, and the other address's one.
  ASSERT_EQ(started.size(), kHandshakesPerAddress + 1);
  std::vector<int> first;
  for (const auto& s : started)
    if (s.connection.address == "10.0.0.1") first.push_back(s.connection.fd);
  ASSERT_EQ(first.size(), kHandshakesPerAddress);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], a[i]->server);
  EXPECT_TRUE(Start().empty());

  // A handshake ends: the listener is woken and the next one starts.
  std::shared_ptr<HandshakeGate> gate;
  for (const auto& s : started)
    if (s.connection.address == "10.0.0.1") gate = s.gate;
  gate->Leave();
  pollfd freed{queue.FreedFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&freed, 1, 0), 1);
  queue.ClearFreed();
  started = Start();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].connection.fd, a[kHandshakesPerAddress]->server);
}

TEST_F(HandshakeQueueTest, PastTheWaitingBoundAConnectionIsRefusedItsAddressAlone) {
  for (size_t i = 0; i < kWaitingHandshakesPerAddress; ++i) Accept("10.0.0.1");
  Peer extra;
  EXPECT_FALSE(queue.Add(extra.server, "10.0.0.1", "10.0.0.1:2", kAccepted));
  ::close(extra.server);
  Accept("10.0.0.2");
  EXPECT_EQ(queue.Waiting(), kWaitingHandshakesPerAddress + 1);
}

// Accepted faster than the listener polls them: a client's first bytes come
// right after its connect, so connections with their first byte in are not
// counted, however many; only silent ones are bounded.
TEST(HandshakeQueueBound, OnlyConnectionsStillSilentCountAgainstTheWaitingBound) {
  const struct {
    const char* name;
    size_t silent;
    size_t talking;
    bool nextTaken;
  } cases[] = {
      {"silent ones up to the bound", kWaitingHandshakesPerAddress, 0, false},
      {"a burst whose first bytes have come", 0, 200, true},
      {"a burst beside silent ones below the bound", kWaitingHandshakesPerAddress - 1, 100, true},
      {"a burst beside silent ones at the bound", kWaitingHandshakesPerAddress, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandshakeQueue queue;
    std::vector<std::unique_ptr<Peer>> peers;
    const auto add = [&] {
      peers.push_back(std::make_unique<Peer>());
      return queue.Add(peers.back()->server, "10.0.0.1", "10.0.0.1:1", kAccepted);
    };
    // The burst first, each connection's first byte sent after it was taken.
    for (size_t i = 0; i < c.talking + c.silent; ++i) {
      ASSERT_TRUE(add());
      if (i < c.talking) peers.back()->FirstByte();
    }
    const bool taken = add();
    if (!taken) ::close(peers.back()->server);
    EXPECT_EQ(taken, c.nextTaken);
    EXPECT_EQ(queue.Waiting(), c.silent + c.talking + (taken ? 1 : 0));
    CloseAll(queue.TakeAll());
  }
}

TEST_F(HandshakeQueueTest, DeadlinesRunWhileAConnectionWaits) {
  Peer& silent = Accept("10.0.0.1");
  std::vector<Peer*> busy;
  for (size_t i = 0; i < kHandshakesPerAddress + 1; ++i) {
    busy.push_back(&Accept("10.0.0.1"));
    busy.back()->FirstByte();
  }
  Poll();
  ASSERT_EQ(Start().size(), kHandshakesPerAddress);  // their slots are never given back here
  EXPECT_EQ(queue.NextDeadline(), kAccepted + kFirstByteTimeoutMs);

  // The silent one goes at its first-byte time; the one with its first byte
  // in waits for a slot until its hello deadline.
  EXPECT_TRUE(queue.TakeExpired(kAccepted + kFirstByteTimeoutMs - 1).empty());
  auto expired = queue.TakeExpired(kAccepted + kFirstByteTimeoutMs);
  CloseAll(expired);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].fd, silent.server);
  EXPECT_EQ(queue.NextDeadline(), kAccepted + kHelloTimeoutMs);
  EXPECT_TRUE(queue.TakeExpired(kAccepted + kHelloTimeoutMs - 1).empty());
  expired = queue.TakeExpired(kAccepted + kHelloTimeoutMs);
  CloseAll(expired);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].fd, busy.back()->server);
  EXPECT_EQ(queue.Waiting(), 0u);
  EXPECT_EQ(queue.NextDeadline(), kInfinite);
}

TEST_F(HandshakeQueueTest, AClientThatHangsUpBeforeItsFirstByteIsStartedAndFailsThere) {
  Peer& gone = Accept("10.0.0.1");
  ::close(gone.client);
  gone.client = -1;
  Poll();
  EXPECT_EQ(Start().size(), 1u);
}

}  // namespace
