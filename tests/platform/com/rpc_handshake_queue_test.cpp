// The TLS listener's waiting connections, without the listener: socket pairs
// stand for accepted connections, a test's own poll for the listener's.
#include "platform/com/rpc_handshake_queue.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/com/rpc_connection.h"
#include "platform/com/rpc_listener.h"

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

bool Queued(const HandshakeQueue::Admission& a) { return a.refusal == HandshakeQueue::Refusal::kNone; }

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
    EXPECT_TRUE(Queued(queue.Add(p.server, address, std::string(address) + ":1", at)));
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
  for (auto& s : started)
    if (s.connection.address == "10.0.0.1") {
      s.slot.Leave();
      break;
    }
  pollfd freed{queue.FreedFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&freed, 1, 0), 1);
  queue.ClearFreed();
  started = Start();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].connection.fd, a[kHandshakesPerAddress]->server);
}

TEST_F(HandshakeQueueTest, PastTheUnkeyedBoundAConnectionIsRefusedItsAddressAlone) {
  for (size_t i = 0; i < kDefaultMaxUnkeyedPerAddress; ++i) Accept("10.0.0.1");
  Peer extra;
  EXPECT_EQ(queue.Add(extra.server, "10.0.0.1", "10.0.0.1:2", kAccepted).refusal,
            HandshakeQueue::Refusal::kTooManyUnkeyed);
  ::close(extra.server);
  Accept("10.0.0.2");
  EXPECT_EQ(queue.Waiting(), kDefaultMaxUnkeyedPerAddress + 1);
}

// Accepted faster than the listener polls them: a PC's threads that connect
// at one moment outrun their own first bytes, so a burst waits whole up to
// the address's bound of connections without the key, whatever they sent so
// far and in whatever order; nothing else bounds the silent ones (they go
// at their first-byte time).
TEST(HandshakeQueueBound, EveryUnkeyedConnectionCountsAgainstTheAddresssBoundWhateverItSent) {
  const struct {
    const char* name;
    size_t silent;
    size_t talking;
    bool nextTaken;
  } cases[] = {
      {"a burst whose first bytes have come", 0, 200, true},
      {"a burst whose first bytes have not come yet", 200, 0, true},
      {"a burst beside silent ones", 100, 100, true},
      {"silent ones up to the address's bound", kDefaultMaxUnkeyedPerAddress, 0, false},
      {"talking ones up to the address's bound", 0, kDefaultMaxUnkeyedPerAddress, false},
      {"talking and silent ones up to the address's bound", 10, kDefaultMaxUnkeyedPerAddress - 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandshakeQueue queue;
    std::vector<std::unique_ptr<Peer>> peers;
    const auto add = [&] {
      peers.push_back(std::make_unique<Peer>());
      return Queued(queue.Add(peers.back()->server, "10.0.0.1", "10.0.0.1:1", kAccepted));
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

TEST(HandshakeQueueAddressGroup, AnIpv6SourceCountsByItsSlash64) {
  const struct {
    const char* address;
    const char* group;
  } cases[] = {
      {"127.0.0.2", "127.0.0.2"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::9", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"?", "?"},
      // Link-local: every interface has the same /64, and is another network.
      {"fe80::1:2:3:4%2", "fe80::/64%2"},
      {"fe80::9%2", "fe80::/64%2"},
      {"fe80::9%3", "fe80::/64%3"},
      {"2001:db8:1:2::9%2", "2001:db8:1:2::/64%2"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressGroup(c.address), c.group) << c.address;
}

// How the listener names an accepted peer: what the caps count, what the log shows.
TEST(HandshakeQueueAddressGroup, APeerIsNamedByItsAddressAndALinkLocalOneByItsInterfaceToo) {
  const struct {
    const char* name;
    int family;
    const char* address;
    uint32_t scope;
    const char* host;
    const char* shown;
  } cases[] = {
      {"IPv4", AF_INET, "192.0.2.7", 0, "192.0.2.7", "192.0.2.7:4321"},
      {"IPv4 on the dual-stack socket", AF_INET6, "::ffff:192.0.2.7", 0, "192.0.2.7", "192.0.2.7:4321"},
      {"IPv6", AF_INET6, "2001:db8::5", 0, "2001:db8::5", "2001:db8::5:4321"},
      {"link-local, interface 2", AF_INET6, "fe80::5", 2, "fe80::5%2", "fe80::5%2:4321"},
      {"link-local, interface 3", AF_INET6, "fe80::5", 3, "fe80::5%3", "fe80::5%3:4321"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sockaddr_storage ss{};
    if (c.family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_port = htons(4321);
      ASSERT_EQ(::inet_pton(AF_INET, c.address, &a->sin_addr), 1);
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(4321);
      a->sin6_scope_id = c.scope;
      ASSERT_EQ(::inet_pton(AF_INET6, c.address, &a->sin6_addr), 1);
    }
    std::string host, shown;
    AddressText(ss, &host, &shown);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(shown, c.shown);
  }
  // Two interfaces' neighbours with the same address count apart.
  UnkeyedBounds one;
  one.perAddress = 1;
  HandshakeQueue small(one);
  Peer a, b, c;
  EXPECT_TRUE(Queued(small.Add(a.server, "fe80::5%2", "fe80::5%2:1", kAccepted)));
  EXPECT_TRUE(Queued(small.Add(b.server, "fe80::5%3", "fe80::5%3:1", kAccepted)));
  EXPECT_FALSE(Queued(small.Add(c.server, "fe80::6%3", "fe80::6%3:1", kAccepted)));
  ::close(c.server);
}

// Small bounds, so that a few socket pairs show them: an address holds at most
// 6 connections without the key, all addresses together 10.
class UnkeyedShareTest : public HandshakeQueueTest {
 protected:
  UnkeyedShareTest() : small(Bounds()) {}
  static UnkeyedBounds Bounds() {
    UnkeyedBounds b;
    b.perAddress = 6;
    b.total = 10;
    b.slotsPerAddress = 2;
    return b;
  }
  // Connects from the address in turn (one at each time) until one is refused.
  HandshakeQueue::Admission Connect(const char* address, int64_t at, bool firstByte = true) {
    peers.push_back(std::make_unique<Peer>());
    Peer& p = *peers.back();
    if (firstByte) p.FirstByte();
    HandshakeQueue::Admission a = small.Add(p.server, address, std::string(address) + ":1", at);
    if (!Queued(a)) ::close(p.server);
    if (a.evicted) ::close(a.evicted->fd);
    return a;
  }
  ~UnkeyedShareTest() override { CloseAll(small.TakeAll()); }

  HandshakeQueue small;
};

TEST_F(UnkeyedShareTest, WhateverAConnectionSentItCountsAgainstItsAddresssBound) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Queued(Connect("10.0.0.1", i, false)));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Queued(Connect("10.0.0.1", i, true)));
  EXPECT_EQ(Connect("10.0.0.1", 9).refusal, HandshakeQueue::Refusal::kTooManyUnkeyed);
  CloseAll(small.TakeAll());
  // Another address of the same /64 is the same site; another /64 is not.
  EXPECT_TRUE(Queued(Connect("2001:db8:1:2::1", 10)));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Queued(Connect("2001:db8:1:2::7", 11 + i)));
  EXPECT_EQ(Connect("2001:db8:1:2::8", 20).refusal, HandshakeQueue::Refusal::kTooManyUnkeyed);
  EXPECT_TRUE(Queued(Connect("2001:db8:1:3::8", 21)));
  EXPECT_EQ(small.Unkeyed(), 7u);
}

TEST_F(UnkeyedShareTest, WhenTheShareIsFullAnAddressWithFewerTakesTheOldestPlaceOfTheAddressWithTheMost) {
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Queued(Connect("10.0.0.1", 100 + i)));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Queued(Connect("10.0.0.2", 200 + i)));
  ASSERT_EQ(small.Unkeyed(), 10u);
  const struct {
    const char* from;
    bool admitted;
    const char* evictedGroup;  // "" none
    int64_t evictedAcceptedMs;
  } steps[] = {
      // What .1, .2 and .3 hold after the step:
      {"10.0.0.3", true, "10.0.0.1", 100},  // 5 4 1: a newcomer takes the oldest place of the most
      {"10.0.0.1", false, "", 0},           // 5 4 1: the address holding the most is refused
      {"10.0.0.2", true, "10.0.0.1", 101},  // 4 5 1
      {"10.0.0.2", false, "", 0},           // 4 5 1
      {"10.0.0.3", true, "10.0.0.2", 200},  // 4 4 2
      {"10.0.0.3", true, "10.0.0.1", 102},  // 3 4 3: of two holding the most, the one with the oldest
      {"10.0.0.3", true, "10.0.0.2", 201},  // 3 3 4
      {"10.0.0.3", false, "", 0},           // 3 3 4
      {"10.0.0.1", true, "10.0.0.3", 300},  // 4 3 3: a flooder churns its own
  };
  int64_t at = 300;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.from) + " at " + std::to_string(at));
    HandshakeQueue::Admission a = Connect(step.from, at++);
    EXPECT_EQ(Queued(a), step.admitted);
    if (!step.admitted) {
      EXPECT_EQ(a.refusal, HandshakeQueue::Refusal::kTooManyUnkeyed);
    }
    EXPECT_EQ(a.evictedGroup, step.evictedGroup);
    EXPECT_EQ(a.evicted.has_value(), step.evictedGroup[0] != 0);
    if (a.evicted) {
      EXPECT_EQ(a.evicted->acceptedMs, step.evictedAcceptedMs);
    }
    EXPECT_EQ(small.Unkeyed(), 10u);
  }
}

TEST_F(UnkeyedShareTest, AConnectionInItsHandshakeIsUnkeyedTooAndTheOldestMayBeItsPlace) {
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Queued(Connect("10.0.0.1", 100 + i)));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Queued(Connect("10.0.0.2", 200 + i)));
  // The two oldest of 10.0.0.1 start their handshakes: still without the key.
  std::vector<pollfd> fds;
  small.AppendPollSet(&fds);
  ASSERT_GE(::poll(fds.data(), fds.size(), 0), 0);
  small.MarkPolled(fds.data(), fds.size());
  std::vector<StartableConnection> started = small.TakeStartable();
  ASSERT_EQ(started.size(), 4u);  // two slots per address
  EXPECT_EQ(small.Unkeyed(), 10u);
  EXPECT_EQ(Connect("10.0.0.1", 300).refusal, HandshakeQueue::Refusal::kTooManyUnkeyed);

  // A newcomer ends the oldest handshake of the address with the most.
  HandshakeQueue::Admission a = Connect("10.0.0.3", 301);
  ASSERT_TRUE(Queued(a));
  EXPECT_EQ(a.evictedGroup, "10.0.0.1");
  EXPECT_FALSE(a.evicted);
  EXPECT_EQ(small.Unkeyed(), 10u);
  // Its hello failing later gives nothing back twice.
  for (StartableConnection& s : started) {
    if (s.connection.acceptedMs == 100) s.slot.Leave();
  }
  EXPECT_EQ(small.Unkeyed(), 10u);
  // One that finishes its hello has the key: its place is free.
  for (StartableConnection& s : started) {
    if (s.connection.acceptedMs == 101) s.slot.Leave();
  }
  EXPECT_EQ(small.Unkeyed(), 9u);
  for (StartableConnection& s : started) {
    s.slot.Leave();
    ::close(s.connection.fd);
  }
}

// A handshake that failed gives its slot to the address's next connection at
// once, but its place counts (its address's bound and the share) until the
// reaper has closed it; it is never the place a newcomer takes, so a share
// full of dying ones refuses the newcomer.
TEST_F(UnkeyedShareTest, AFailedHandshakeHoldsItsPlaceNotItsSlotUntilItGoesAndIsNeverEvicted) {
  std::vector<StartableConnection> dying;
  // Every handshake that can start now starts and fails at once.
  const auto failStartable = [&] {
    std::vector<pollfd> fds;
    small.AppendPollSet(&fds);
    ASSERT_GE(::poll(fds.data(), fds.size(), 0), 0);
    small.MarkPolled(fds.data(), fds.size());
    for (StartableConnection& s : small.TakeStartable()) {
      ::close(s.connection.fd);
      s.slot.Fail();
      dying.push_back(std::move(s));
    }
  };
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Queued(Connect("10.0.0.1", 100 + i)));
  failStartable();
  ASSERT_EQ(dying.size(), 2u);
  // Their slots went to the next two at once; all six places are still held.
  failStartable();
  ASSERT_EQ(dying.size(), 4u);
  EXPECT_EQ(small.Unkeyed(), 6u);
  EXPECT_EQ(Connect("10.0.0.1", 200).refusal, HandshakeQueue::Refusal::kTooManyUnkeyed);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Queued(Connect("10.0.0.2", 300 + i)));
  ASSERT_EQ(small.Unkeyed(), 10u);

  // The share is full: a newcomer takes the oldest live place of the address
  // with the most, a waiting one, never a dying one though those are older.
  const struct {
    const char* evictedGroup;
    int64_t evictedAcceptedMs;
  } evictions[] = {{"10.0.0.1", 104}, {"10.0.0.1", 105}, {"10.0.0.2", 300}};
  int64_t at = 400;
  for (const auto& e : evictions) {
    SCOPED_TRACE(at);
    HandshakeQueue::Admission a = Connect("10.0.0.3", at++);
    ASSERT_TRUE(Queued(a));
    EXPECT_EQ(a.evictedGroup, e.evictedGroup);
    ASSERT_TRUE(a.evicted);
    EXPECT_EQ(a.evicted->acceptedMs, e.evictedAcceptedMs);
  }
  // Every place dying: a newcomer is refused.
  while (small.Waiting() > 0) failStartable();
  EXPECT_EQ(small.Unkeyed(), 10u);
  EXPECT_EQ(Connect("10.0.0.4", 500).refusal, HandshakeQueue::Refusal::kTooManyUnkeyed);
  // The reaper has closed them: their places go back.
  for (StartableConnection& s : dying) s.slot.Leave();
  EXPECT_EQ(small.Unkeyed(), 0u);
  EXPECT_TRUE(Queued(Connect("10.0.0.4", 501)));
}

}  // namespace
