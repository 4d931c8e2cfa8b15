// What a peer can make the RPC hold, and what happens when the process runs
// out: no call thread, buffers announced but never sent, slow hellos and
// bodies, too many connections, TLS handshakes that never finish. Under all of
// it an ordinary client is still served.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <utility>

#include "engineclient/bus_frame.h"
#include "platform/com/class_registry.h"
#include "platform/com/rpc_connection.h"
#include "platform/com/rpc_limits.h"
#include "platform/com/rpc_message_reader.h"
#include "platform/com/rpc_settings.h"
#include "platform/ini/ini.h"
#include "platform/time/clock.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/platform/com/connect.h"
#include "tests/platform/com/raw_peer.h"
#include "tests/platform/com/rpc_limits_fixture.h"
#include "tests/platform/com/scoped_file_limit.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/platform/com/wait_for.h"
#include "tests/platform/test_support.h"

using namespace platform;
using namespace platform::rpc;
using testing_support::Connect;
using testing_support::RawPeer;
using testing_support::WaitFor;

using testing_support::RpcLimits;
using testing_support::Served;

namespace {

constexpr uint16_t kGetModuleStatus = 2;
constexpr uint16_t kMapAddress = 0;

class QuietSink final : public ComObject<QuietSink, IEngineSink> {
 public:
  HRESULT Reserved() override { return S_OK; }
  HRESULT OnFrame(uint8_t, const uint8_t*, uint8_t*, uint8_t*) override { return S_OK; }
};

void GetModuleStatusCall(ByteWriter& w, uint32_t callId, uint64_t object) {
  w.BeginMessage(MsgType::kCall);
  w.U32(callId);
  w.U64(object);
  w.Guid(IEngineLink::kIID);
  w.U16(kGetModuleStatus);
  w.U32(fake::kFakeModule);
  w.U8(1);  // the status words are wanted
}

struct Reply {
  HRESULT hr = S_OK;
  std::vector<uint8_t> results;
  std::vector<uint64_t> released;  // Release messages that came before it
};

// Reads up to the reply, noting the references the server gave back on the way.
Reply ReceiveReply(RawPeer& peer) {
  Reply reply;
  for (;;) {
    std::vector<uint8_t> msg = peer.Receive();
    if (msg.empty()) {
      ADD_FAILURE() << "no reply";
      return reply;
    }
    ByteReader r(msg.data() + 1, msg.size() - 1);
    if (msg[0] == static_cast<uint8_t>(MsgType::kRelease)) {
      reply.released.push_back(r.U64());
      continue;
    }
    EXPECT_EQ(msg[0], static_cast<uint8_t>(MsgType::kReply));
    r.U32();
    reply.hr = r.I32();
    reply.results.assign(msg.begin() + 9, msg.end());
    return reply;
  }
}

// --- the once-a-minute log ----------------------------------------------------------

// A refusal's line comes once a minute per address, and the log remembers at
// most kLoggedPeersCap addresses however many refuse: each of them its own
// line up to the cap, the rest one line between them.
TEST(RpcPeerLog, ThousandsOfAddressesAreRememberedUpToTheCapAndTheRestShareOneLine) {
  // Far from any time another test of this process logged at.
  ScopedClockOverride clock(1'000'000'000'000);
  const struct {
    int64_t advanceMs;  // before the row
    size_t lines;
  } rows[] = {
      {0, kLoggedPeersCap + 1},
      {kPeerLogIntervalMs - 1, 0},
      {1, kLoggedPeersCap + 1},
  };
  constexpr size_t kAddresses = 5000;
  size_t most = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE("after " + std::to_string(row.advanceMs) + " ms");
    clock.AdvanceMs(row.advanceMs);
    size_t lines = 0;
    for (size_t i = 0; i < kAddresses; ++i) {
      lines += PeerLogDue("test flood", "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256)) ? 1 : 0;
      most = std::max(most, LoggedPeerCount());
    }
    EXPECT_EQ(lines, row.lines);
  }
  EXPECT_EQ(most, kLoggedPeersCap);
  // A line of another cause is told too.
  EXPECT_TRUE(PeerLogDue("another test cause", "10.1.0.0"));
}

// --- no call thread -------------------------------------------------------------

std::thread NoThread(std::function<void()>) {
  throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
}

struct RestoreCallThreads {
  ~RestoreCallThreads() { runtime::SetCallThreadStarter(nullptr); }
};

// A server connection that has never had a call thread, with two client
// objects exported to its peer, when no thread can be started.
TEST(RpcCallThreads, WithoutAThreadCallsAreAskedToRetryAndReleasesStillRelease) {
  platform::test::LogCapture log;
  RestoreCallThreads restore;
  auto state = std::make_shared<fake::FakeEngineState>();
  auto factory = fake::MakeFakeEngine(state);
  ComPtr<IEngineLink> mapped, other;
  ASSERT_EQ(factory->CreateInstance(nullptr, IEngineLink::kIID, mapped.ReceiveVoid()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IEngineLink::kIID, other.ReceiveVoid()), S_OK);
  auto sink = MakeCom<QuietSink>();
  ASSERT_EQ(mapped->MapAddress(0x2999, 0, sink.Get()), S_OK);

  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  auto server = Connection::Create(MakeFdTransport(sv[0], "test peer"), true, ConnKind::kLocal);
  const uint64_t mappedId = server->Export(mapped.Get());
  const uint64_t otherId = server->Export(other.Get());
  mapped.Reset();
  other.Reset();
  runtime::SetCallThreadStarter(&NoThread);
  ASSERT_TRUE(server->StartServer({"test peer", kInfinite, {}, "test peer"}));
  RawPeer peer(sv[1]);
  ASSERT_TRUE(peer.Hello());

  struct Case {
    const char* what;
    void (*build)(ByteWriter& w, uint64_t object);
  } cases[] = {
      {"call", [](ByteWriter& w, uint64_t object) { GetModuleStatusCall(w, 1, object); }},
      {"query",
       [](ByteWriter& w, uint64_t object) {
         w.BeginMessage(MsgType::kQuery);
         w.U32(2);
         w.U64(object);
         w.Guid(IEngineProperties::kIID);
       }},
      {"get-class",
       [](ByteWriter& w, uint64_t) {
         w.BeginMessage(MsgType::kGetClass);
         w.U32(3);
         w.Guid(CLSID_Engine);
         w.Guid(IClassFactory::kIID);
       }},
  };
  for (const Case& c : cases) {
    ByteWriter w;
    c.build(w, otherId);
    ASSERT_TRUE(peer.Send(w));
    Reply reply = ReceiveReply(peer);
    EXPECT_EQ(reply.hr, RPC_E_SERVERCALL_RETRYLATER) << c.what;
    // A get-class answer still carries its (null) object id.
    if (std::string(c.what) == "get-class") {
      EXPECT_EQ(reply.results, std::vector<uint8_t>(8, 0));
    }
  }
  // A refused call gives back the interface it carried.
  ByteWriter map;
  map.BeginMessage(MsgType::kCall);
  map.U32(4);
  map.U64(otherId);
  map.Guid(IEngineLink::kIID);
  map.U16(kMapAddress);
  map.U32(0x3000);
  map.U32(0);
  map.U64(77);  // a sink this peer exports
  ASSERT_TRUE(peer.Send(map));
  Reply reply = ReceiveReply(peer);
  EXPECT_EQ(reply.hr, RPC_E_SERVERCALL_RETRYLATER);
  EXPECT_EQ(reply.released, std::vector<uint64_t>{77});
  EXPECT_EQ(log.Count("A call thread cannot be started"), 1u);

  // The release of the mapped object runs without a call thread: its
  // exclusive address is free again.
  ByteWriter release;
  release.BeginMessage(MsgType::kRelease);
  release.U64(mappedId);
  release.U32(1);
  ASSERT_TRUE(peer.Send(release));
  ASSERT_TRUE(WaitFor([&] { return state->liveClients == 1; }));
  ComPtr<IEngineLink> next;
  ASSERT_EQ(factory->CreateInstance(nullptr, IEngineLink::kIID, next.ReceiveVoid()), S_OK);
  EXPECT_EQ(next->MapAddress(0x2999, 0, sink.Get()), S_OK);

  // Threads to be had again: the next call is served.
  runtime::SetCallThreadStarter(nullptr);
  ByteWriter status;
  GetModuleStatusCall(status, 5, otherId);
  ASSERT_TRUE(peer.Send(status));
  reply = ReceiveReply(peer);
  EXPECT_EQ(reply.hr, S_OK);
  ByteReader words(reply.results.data(), reply.results.size());
  EXPECT_EQ(words.U32(), 0x11223344u);
  EXPECT_FALSE(server->Dead());
  peer.Close();
  server.reset();
  FlushRpc();
}

// A connection that has a call thread keeps a call queued for it when no
// further thread can be started.
TEST(RpcCallThreads, ACallWaitsForTheConnectionsThreadWhenNoOtherCanBeStarted) {
  testing_support::TempRunDir dir;
  platform::test::LogCapture log;
  RestoreCallThreads restore;
  auto state = std::make_shared<fake::FakeEngineState>();
  auto factory = fake::MakeFakeEngine(state);
  uint32_t cookie = 0;
  ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory.Get(), CLSCTX_LOCAL_SERVER, &cookie), S_OK);
  static std::atomic<int> started{0};
  started = 0;
  runtime::SetCallThreadStarter([](std::function<void()> body) {
    if (started++ >= 1) return NoThread(std::move(body));
    return std::thread(std::move(body));
  });
  ComPtr<IEngineLink> link = Connect();
  ASSERT_TRUE(link);
  state->stickPings = true;
  auto ping = std::async(std::launch::async, [&] { return link->Transact(0, nullptr, nullptr, nullptr); });
  ASSERT_TRUE(state->pingStuck.Wait(5000));
  // Everything the client sent before the ping has been taken by now.
  const int tried = started;
  auto status = std::async(std::launch::async, [&] {
    ModuleStatusWords words{};
    return link->GetModuleStatus(fake::kFakeModule, &words) == S_OK && words.word[0] == 0x11223344;
  });
  ASSERT_TRUE(WaitFor([&] { return started == tried + 1; }));
  EXPECT_TRUE(WaitFor([&] { return log.Contains("A call thread cannot be started"); }));
  EXPECT_EQ(status.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  state->pingRelease.Set();
  EXPECT_EQ(ping.get(), S_OK);
  EXPECT_TRUE(status.get());
  link.Reset();
  RevokeClassObject(cookie);
  FlushRpc();
}

// --- what a peer makes the process hold ---------------------------------------------

// The program behind a connection, as the engine tells programs apart: its
// process on this PC, its address from another PC.
TEST_F(RpcLimits, EachConnectionNamesTheProgramBehindIt) {
  Register();
  auto sink = MakeCom<QuietSink>();
  std::vector<ComPtr<IEngineLink>> links{Connect(), Connect(), ConnectFrom("127.0.0.2"), ConnectFrom("127.0.0.3")};
  for (auto& link : links) {
    ASSERT_TRUE(link);
    ASSERT_EQ(link->MapAddress(0x3000, MAP_SHARED, sink.Get()), S_OK);
  }
  const std::string self = "local pid[" + std::to_string(::getpid()) + "]";
  std::lock_guard lock(state_->m);
  EXPECT_EQ(state_->sinkOrigins, (std::vector<std::string>{self, self, "127.0.0.2", "127.0.0.3"}));
}

TEST_F(RpcLimits, ABufferGrowsWithTheBytesThatArriveNotWithTheLengthAnnounced) {
  Register();
  constexpr size_t kPeers = 16;
  ASSERT_EQ(IncompleteMessageBytes(), 0u);
  for (size_t i = 0; i < kPeers; ++i) {
    auto peer = RawPeer::Unix();
    ASSERT_TRUE(peer && peer->Hello());
    const size_t before = IncompleteMessageBytes();
    // A call of 1 MiB announced; 10 bytes of it sent.
    uint8_t start[14] = {0x00, 0x00, 0x10, 0x00, static_cast<uint8_t>(MsgType::kCall)};
    ASSERT_TRUE(peer->Write(start, sizeof start));
    ASSERT_TRUE(WaitFor([&] { return IncompleteMessageBytes() > before; }));
    peers_.push_back(std::move(peer));
  }
  EXPECT_LT(IncompleteMessageBytes(), kPeers * kMessageGrowthStep);
  // An ordinary client meanwhile.
  EXPECT_TRUE(Served(Connect().Get()));
  peers_.clear();
  EXPECT_TRUE(WaitFor([] { return IncompleteMessageBytes() == 0; }));
}

TEST_F(RpcLimits, AHelloSentByteByByteIsDroppedTenSecondsAfterTheAccept) {
  ScopedClockOverride clock(1000);
  platform::test::LogCapture log;
  Register();
  auto peer = RawPeer::Unix();
  ASSERT_TRUE(WaitFor([] { return runtime::ServerConnectionCount() == 1; }));
  ByteWriter w;
  w.BeginMessage(MsgType::kHello);
  w.U32(kProtocolMagic);
  w.U16(kProtocolVersionMin);
  w.U16(kProtocolVersionMax);
  const std::vector<uint8_t>& hello = w.Finish();
  // Every byte within a second of the one before, but 9.6 s for the first 12.
  for (size_t i = 0; i + 1 < hello.size(); ++i) {
    ASSERT_TRUE(peer->Write(&hello[i], 1));
    clock.AdvanceMs(800);
  }
  EXPECT_EQ(runtime::ServerConnectionCount(), 1u);
  clock.AdvanceMs(401);
  EXPECT_TRUE(WaitFor([] { return runtime::ServerConnectionCount() == 0; }));
  EXPECT_TRUE(peer->ClosedByServer());
  EXPECT_TRUE(WaitFor([&] { return log.Contains("Connection closed: no hello in time"); }));
}

TEST_F(RpcLimits, ATruncatedBodyIsDroppedTenSecondsAfterItsHeader) {
  ScopedClockOverride clock(1000);
  platform::test::LogCapture log;
  Register();
  auto peer = RawPeer::Unix();
  ASSERT_TRUE(peer->Hello());
  uint8_t start[14] = {100, 0, 0, 0, static_cast<uint8_t>(MsgType::kCall)};
  ASSERT_TRUE(peer->Write(start, sizeof start));
  ASSERT_TRUE(WaitFor([] { return IncompleteMessageBytes() > 0; }));
  clock.AdvanceMs(9999);
  EXPECT_FALSE(peer->ClosedByServer(20));
  // The slow peer holds nobody else up.
  EXPECT_TRUE(Served(Connect().Get()));
  clock.AdvanceMs(2);
  EXPECT_TRUE(peer->ClosedByServer());
  EXPECT_TRUE(WaitFor([] { return runtime::ServerConnectionCount() == 0; }));
  EXPECT_TRUE(WaitFor([&] { return log.Contains("Connection closed: a message was not completed in time"); }));
  EXPECT_EQ(IncompleteMessageBytes(), 0u);
}

TEST_F(RpcLimits, ThePeersCapRefusesItsNextConnectionButServesOthersAndLogsOnceAMinute) {
  ScopedClockOverride clock(1000);
  platform::test::LogCapture log;
  Register({{"MaxConnections", "5"}, {"MaxConnectionsPerPeer", "3"}});
  const std::string refusedUser = "too many connections] source[uid[";
  HoldLocal(3);
  EXPECT_FALSE(Connect());
  EXPECT_FALSE(Connect());
  EXPECT_EQ(log.Count(refusedUser), 1u);

  // Another peer is served; so is this one once it has closed a connection.
  links_.push_back(ConnectFrom("127.0.0.2"));
  EXPECT_TRUE(Served(links_.back().Get()));
  peers_.pop_back();
  ASSERT_TRUE(WaitFor([] { return runtime::ServerConnectionCount() == 3; }));
  ComPtr<IEngineLink> local = Connect();
  EXPECT_TRUE(Served(local.Get()));

  // Five in all on the TCP port: a sixth peer is refused there.
  for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
    links_.push_back(ConnectFrom(from));
    EXPECT_TRUE(Served(links_.back().Get())) << from;
  }
  EXPECT_FALSE(ConnectFrom("127.0.0.7"));
  EXPECT_TRUE(WaitFor([&] { return log.Contains("too many connections] source[127.0.0.7]"); }));
  // The Unix socket's places are its own: this PC's clients are still served.
  peers_.pop_back();
  ASSERT_TRUE(WaitFor([] { return runtime::ServerConnectionCount() == 7; }));
  ComPtr<IEngineLink> another = Connect();
  EXPECT_TRUE(Served(another.Get()));

  // A minute later the user's next refusal is logged again. (The silent
  // peer has been dropped by then: its hello never came.)
  clock.AdvanceMs(60000);
  ASSERT_TRUE(WaitFor([] { return runtime::ServerConnectionCount() == 7; }));
  HoldLocal(8);
  EXPECT_FALSE(Connect());
  EXPECT_EQ(log.Count(refusedUser), 2u);
  EXPECT_TRUE(Served(local.Get()));
  EXPECT_TRUE(Served(links_.front().Get()));
}

TEST_F(RpcLimits, SilentConnectsWaitUpToTheUnkeyedBoundWithoutKeepingAnyoneOutAndGoAfterTheFirstByteTime) {
  ScopedClockOverride clock(1000);
  platform::test::LogCapture log;
  // Both ends of every connection are this process's.
  auto files = testing_support::ScopedFileLimit::AtLeast(2 * kDefaultMaxUnkeyedPerAddress + 1000);
  Register();
  for (size_t i = 0; i < kDefaultMaxUnkeyedPerAddress; ++i) {
    peers_.push_back(RawPeer::Tcp("127.0.0.2", port_));
    ASSERT_TRUE(peers_.back());
  }
  ASSERT_TRUE(WaitFor([] { return runtime::ServerConnectionCount() == kDefaultMaxUnkeyedPerAddress; }));
  // One more from that address is closed at once.
  auto extra = RawPeer::Tcp("127.0.0.2", port_);
  ASSERT_TRUE(extra);
  EXPECT_TRUE(extra->ClosedByServer());
  EXPECT_TRUE(WaitFor([&] { return log.Contains("too many connections without the key] source[127.0.0.2]"); }));
  // Keyed clients of another address, and of this PC's socket, are served meanwhile.
  ComPtr<IEngineLink> remote = ConnectFrom("127.0.0.3");
  EXPECT_TRUE(Served(remote.Get()));
  EXPECT_TRUE(Served(Connect().Get()));

  // The silent ones go when their first byte has not come in time.
  clock.AdvanceMs(kFirstByteTimeoutMs - 1);
  EXPECT_FALSE(peers_.front()->ClosedByServer(20));
  clock.AdvanceMs(1);
  for (auto& peer : peers_) EXPECT_TRUE(peer->ClosedByServer());
  EXPECT_TRUE(WaitFor([&] { return log.Contains("Connection closed: no hello in time] source[127.0.0.2:"); }));
  EXPECT_TRUE(WaitFor([] { return runtime::ServerConnectionCount() == 1; }));
  EXPECT_TRUE(Served(ConnectFrom("127.0.0.2").Get()));
  EXPECT_TRUE(Served(remote.Get()));
}

// An address refused for holding the most unkeyed places, whose oldest place
// then goes to a newcomer, has both lines: the refusal's once a minute does
// not keep the eviction's out.
TEST_F(RpcLimits, AnEvictionIsLoggedBesideTheRefusalsOfTheSameAddress) {
  ScopedClockOverride clock(20'000'000);  // far from any time another test logged at
  platform::test::LogCapture log;
  Register({{"MaxConnections", "20"}});  // a share of 10
  for (size_t i = 0; i < 11; ++i) {
    peers_.push_back(RawPeer::Tcp("127.0.0.5", port_));
    ASSERT_TRUE(peers_.back());
  }
  EXPECT_TRUE(peers_.back()->ClosedByServer());
  ASSERT_TRUE(WaitFor([&] { return log.Contains("too many connections without the key] source[127.0.0.5]"); }));
  auto newcomer = RawPeer::Tcp("127.0.0.6", port_);
  ASSERT_TRUE(newcomer);
  EXPECT_TRUE(peers_.front()->ClosedByServer());
  EXPECT_TRUE(WaitFor([&] {
    return log.Contains("its place went to an address with fewer connections without the key] source[127.0.0.5]");
  }));
  EXPECT_FALSE(newcomer->ClosedByServer(20));
}

// What a dead server connection holds, and until when: its descriptors go
// with its place once its threads are joined, though the object lives on
// (the engine keeps a client's sink, and the sink's proxy the connection).
// A call through the kept proxy then fails and touches no descriptor, which
// may by then be another client's or a database file's.
TEST_F(RpcLimits, ADeadConnectionClosesItsDescriptorsWithItsPlaceThoughAKeptSinkHoldsIt) {
  Register();
  auto sink = MakeCom<QuietSink>();
  const struct {
    const char* name;
    bool remote;
  } rows[] = {{"a client of this PC", false}, {"a client of another PC", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = testing_support::OpenFiles();
    ComPtr<IEngineLink> link = row.remote ? ConnectFrom("127.0.0.2") : Connect();
    ASSERT_TRUE(link);
    ASSERT_EQ(link->MapAddress(0x3000, MAP_SHARED, sink.Get()), S_OK);
    ComPtr<IUnknown> kept = fake::ClientMapping(*state_, 0x3000);
    ASSERT_TRUE(kept);
    ASSERT_EQ(runtime::ServerConnectionCount(), 1u);
    // The client ends; its own end closes too.
    link.Reset();
    ASSERT_TRUE(WaitFor([] {
      FlushRpc();
      return runtime::ServerConnectionCount() == 0;
    }));
    FlushRpc();
    EXPECT_EQ(testing_support::OpenFiles(), before);
    uint8_t frame[12];
    BuildRequest12(frame, 0x3000, 0x0802, 0x15, 0);
    EXPECT_TRUE(fake::DeliverFrame(*state_, frame).empty());
    EXPECT_EQ(testing_support::OpenFiles(), before);
    kept.Reset();
    FlushRpc();
    EXPECT_EQ(testing_support::OpenFiles(), before);
  }
}

// A transport whose first write (a server's HelloAck) is watched before it goes out.
class WatchedTransport final : public IStreamTransport {
 public:
  WatchedTransport(std::unique_ptr<IStreamTransport> inner, std::function<void()> beforeFirstWrite)
      : inner_(std::move(inner)), beforeFirstWrite_(std::move(beforeFirstWrite)) {}
  bool Handshake(int64_t deadlineMs) override { return inner_->Handshake(deadlineMs); }
  ssize_t Read(uint8_t* p, size_t n, int64_t deadlineMs) override { return inner_->Read(p, n, deadlineMs); }
  bool WriteAll(const uint8_t* p, size_t n, int64_t deadlineMs) override {
    if (beforeFirstWrite_) std::exchange(beforeFirstWrite_, nullptr)();
    return inner_->WriteAll(p, n, deadlineMs);
  }
  void Shutdown() override { inner_->Shutdown(); }
  void Close() override { inner_->Close(); }
  std::string PeerName() const override { return inner_->PeerName(); }

 private:
  std::unique_ptr<IStreamTransport> inner_;
  std::function<void()> beforeFirstWrite_;
};

// A server connection's handshake slot: free by the time its HelloAck goes
// out, so that a client holding the answer is never evicted as unkeyed nor
// holds up its PC's next connect. A hello that fails frees the slot for the
// address's next handshake, but its place counts as unkeyed until the
// reaper has closed the connection (here held busy until then).
TEST(RpcHandshakeSlot, TheSlotIsFreeWhenTheHelloAckGoesOutAndAFailedHelloHoldsItsPlaceUntilClosed) {
  const struct {
    const char* name;
    uint16_t lo, hi;  // the versions the client offers
    bool accepted;
  } rows[] = {
      {"a hello of this version", kProtocolVersionMin, kProtocolVersionMax, true},
      {"a hello of no version served", 900, 901, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto gate = std::make_shared<HandshakeGate>(kHandshakesPerAddress, std::make_shared<FdEvent>());
    const uint64_t ticket = gate->TryEnter(NowMs());
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    RawPeer client(sv[1]);
    std::promise<void> reaperGo;
    std::shared_future<void> go = reaperGo.get_future().share();
    runtime::Defer([go] { go.wait(); });
    std::optional<size_t> inUseAtAck;
    {
      ASSERT_TRUE(runtime::ReservePeerSlot(ConnKind::kRemote, "gated", {}));
      auto conn = Connection::Create(
          std::make_unique<WatchedTransport>(MakeFdTransport(sv[0], "gated"), [&] { inUseAtAck = gate->InUse(); }),
          true, ConnKind::kRemote);
      runtime::AddServerConnection(conn);
      gate->Hold(ticket, conn);
      ASSERT_TRUE(conn->StartServer({"gated", kInfinite, HandshakeSlot{gate, ticket}, "gated"}));
    }
    ByteWriter w;
    w.BeginMessage(MsgType::kHello);
    w.U32(kProtocolMagic);
    w.U16(row.lo);
    w.U16(row.hi);
    ASSERT_TRUE(client.Send(w));
    const std::vector<uint8_t> ack = client.Receive();
    ASSERT_EQ(ack.size(), 7u);
    EXPECT_EQ(ack[5] != 0 || ack[6] != 0, row.accepted);
    ASSERT_TRUE(inUseAtAck);
    EXPECT_EQ(*inUseAtAck, row.accepted ? 0u : 1u);
    EXPECT_EQ(gate->Holding(), row.accepted ? 0u : 1u);
    if (!row.accepted) {
      EXPECT_TRUE(client.ClosedByServer());
      EXPECT_TRUE(WaitFor([&] { return gate->InUse() == 0; }));
      EXPECT_EQ(gate->Holding(), 1u);
    }
    client.Close();
    reaperGo.set_value();
    testing_support::FlushServerConnections();
    EXPECT_EQ(gate->Holding(), 0u);
  }
}

// Connects from other PCs that never show the key: from one address or from
// several at once, each sending nothing, one byte (a TLS handshake record's
// type), part of a record or a whole ClientHello, and then nothing. No
// deadline passes (the clock stands still), so whatever the server keeps of
// them stays held: never more than their bound (the connection caps lowered,
// so that no row holds tens of thousands of descriptors). Meanwhile a keyed
// client of another address and a client of this PC are served, and so is a
// PC's whole burst of keyed connects.
struct FloodCase {
  const char* name;
  const char* sends;  // "", "one byte", "part of a record", "a ClientHello"
  size_t addresses;   // 127.0.1.1 and on
  size_t connectsPerAddress;
  std::vector<std::pair<const char*, const char*>> net;  // [Net] keys
  size_t held;  // connections without the key held at most
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class RpcFlood : public RpcLimits, public ::testing::WithParamInterface<FloodCase> {
 protected:
  // What a TLS client of this engine sends first: its ClientHello record.
  std::vector<uint8_t> ClientHello() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {};
    auto t = MakeTlsTransport(sv[0], ClientContext(), "hello");
    t->Handshake(NowMs());  // writes the record, waits for nothing
    std::vector<uint8_t> bytes(16384);
    const ssize_t n = ::recv(sv[1], bytes.data(), bytes.size(), MSG_DONTWAIT);
    ::close(sv[1]);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  std::vector<uint8_t> Sent(const std::string& what) {
    if (what.empty()) return {};
    if (what == "one byte") return {0x16};
    std::vector<uint8_t> hello = ClientHello();
    if (what == "part of a record" && hello.size() > 40) hello.resize(40);
    return hello;
  }
};

TEST_P(RpcFlood, UnkeyedConnectsAreHeldToTheirBoundWhileKeyedAndLocalClientsAreServed) {
  const FloodCase& c = GetParam();
  ScopedClockOverride clock(1000);
  const size_t connects = c.addresses * c.connectsPerAddress;
  // Both ends of every connection are this process's, and the burst's.
  auto files = testing_support::ScopedFileLimit::AtLeast(2 * connects + 3000);
  ASSERT_GE(files.Soft(), 2 * connects + 3000);
  Register(c.net);
  const std::vector<uint8_t> bytes = Sent(c.sends);
  ASSERT_EQ(bytes.empty(), std::string(c.sends).empty());
  std::mutex m;
  std::atomic<size_t> opened{0};
  std::vector<std::thread> flooders;
  for (size_t a = 0; a < c.addresses; ++a) {
    flooders.emplace_back([&, a] {
      const std::string from = "127.0.1." + std::to_string(a + 1);
      std::vector<std::unique_ptr<RawPeer>> mine;
      for (size_t i = 0; i < c.connectsPerAddress; ++i) {
        const int fd = RawPeer::TcpFd(from.c_str(), port_);
        if (fd < 0) break;
        mine.push_back(std::make_unique<RawPeer>(fd));
        if (!bytes.empty()) mine.back()->Write(bytes.data(), bytes.size());
        ++opened;
      }
      std::lock_guard lock(m);
      for (auto& peer : mine) peers_.push_back(std::move(peer));
    });
  }
  for (std::thread& t : flooders) t.join();
  ASSERT_EQ(opened, connects);
  // Taken from the backlog after every connect of the flood: once it is
  // served, the listener has sorted the whole flood out.
  links_.push_back(ConnectFrom("127.0.0.2"));
  EXPECT_TRUE(Served(links_.back().Get()));
  EXPECT_TRUE(WaitFor([&] { return runtime::ServerConnectionCount() <= c.held + 1; }))
      << runtime::ServerConnectionCount() << " server connections";
  EXPECT_TRUE(Served(Connect().Get()));
  EXPECT_EQ(ServedOfABurst("127.0.0.4", 200), 200u);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, RpcFlood,
    ::testing::Values(
        FloodCase{"ThreeThousandThatSendNothing", "", 1, 3000, {}, kDefaultMaxUnkeyedPerAddress},
        FloodCase{"OneByte",
                  "one byte",
                  1,
                  1000,
                  {{"MaxConnections", "2000"}, {"MaxConnectionsPerPeer", "1000"}},
                  kDefaultMaxUnkeyedPerAddress},
        FloodCase{"PartOfARecord",
                  "part of a record",
                  1,
                  1000,
                  {{"MaxConnections", "2000"}, {"MaxConnectionsPerPeer", "1000"}},
                  kDefaultMaxUnkeyedPerAddress},
        FloodCase{"AClientHello",
                  "a ClientHello",
                  1,
                  1000,
                  {{"MaxConnections", "2000"}, {"MaxConnectionsPerPeer", "1000"}},
                  kDefaultMaxUnkeyedPerAddress},
        // Two addresses, each allowed more than half the share: the share holds.
        FloodCase{"OneByteFromTwoAddresses",
                  "one byte",
                  2,
                  600,
                  {{"MaxConnections", "1400"}, {"MaxConnectionsPerPeer", "700"}, {"MaxUnkeyedPerAddress", "400"}},
                  700},
        FloodCase{"OneByteFromEightAddresses",
                  "one byte",
                  8,
                  300,
                  {{"MaxConnections", "3700"}, {"MaxConnectionsPerPeer", "300"}},
                  1850}),
    [](const auto& info) { return std::string(info.param.name); });

// Anyone can connect and send a byte that is no key. Each such connection is
// refused as before, but the line saying so comes once a minute per address:
// a flood of them no longer cuts every other line out of the log.
TEST_F(RpcLimits, UnkeyedConnectsAreLoggedOnceAMinutePerAddressWhileKeyedClientsAreServed) {
  // Far from any time another test of this process logged at.
  ScopedClockOverride clock(10'000'000);
  platform::test::LogCapture log;
  Register();
  const struct {
    const char* from;
    size_t connects;
    int64_t advanceMs;  // before them
    size_t linesA, linesB;
  } rows[] = {
      {"127.0.0.21", 1000, 0, 1, 0},
      {"127.0.0.22", 10, 0, 1, 1},
      {"127.0.0.21", 10, kPeerLogIntervalMs - 1, 1, 1},
      {"127.0.0.21", 10, 1, 2, 1},
  };
  auto keyed = std::async(std::launch::async, [this] { return ConnectFrom("127.0.0.1"); });
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.from) + " after " + std::to_string(row.advanceMs) + " ms");
    clock.AdvanceMs(row.advanceMs);
    for (size_t i = 0; i < row.connects; ++i) {
      auto peer = RawPeer::Tcp(row.from, port_);
      ASSERT_TRUE(peer);
      ASSERT_TRUE(peer->Write("x", 1));
      peer->HalfClose();
      ASSERT_TRUE(peer->ReadToTheEnd()) << i;
    }
    if (keyed.valid()) {
      ComPtr<IEngineLink> link = keyed.get();
      EXPECT_TRUE(Served(link.Get()));
      links_.push_back(link);
    }
    EXPECT_EQ(log.Count("Connection refused: wrong or missing key] source[127.0.0.21:"), row.linesA);
    EXPECT_EQ(log.Count("Connection refused: wrong or missing key] source[127.0.0.22:"), row.linesB);
  }
  EXPECT_TRUE(Served(links_.front().Get()));
}

// A PC's burst of keyed connects is served whole up to the per-peer cap;
// past it the rest are refused as before. Whatever the order of its connects
// and first bytes: each ClientHello before the next connect, or none until
// the server has taken the whole burst from its backlog (threads that connect
// at one moment outrun their own first bytes).
enum class SendOrder { kEachBeforeTheNextConnect, kAfterTheWholeBacklog };

struct BurstCase {
  size_t connects;
  const char* perPeerCap;  // [Net] MaxConnectionsPerPeer, nullptr: the default
  SendOrder order;
  size_t served;
};

void PrintTo(const BurstCase& c, std::ostream* os) {
  *os << c.connects << " connects, "
      << (c.order == SendOrder::kAfterTheWholeBacklog ? "hellos after the backlog" : "each hello before the next");
}

class RpcBurst : public RpcLimits, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(RpcBurst, AllOfABurstOfKeyedConnectsFromOneAddressAreServedUpToThePeersCapInAnyOrder) {
  const BurstCase& c = GetParam();
  // No hello deadline passes however slowly the machine runs the burst's handshakes.
  ScopedClockOverride clock(1000);
  auto files = testing_support::ScopedFileLimit::AtLeast(8 * c.connects + 1000);
  if (c.perPeerCap) {
    Register({{"MaxConnectionsPerPeer", c.perPeerCap}});
  } else {
    Register();
  }
  EXPECT_EQ(ServedOfABurst("127.0.0.4", c.connects, c.order == SendOrder::kAfterTheWholeBacklog), c.served);
}

INSTANTIATE_TEST_SUITE_P(Bursts, RpcBurst,
                         ::testing::Values(BurstCase{40, nullptr, SendOrder::kEachBeforeTheNextConnect, 40},
                                           BurstCase{64, nullptr, SendOrder::kEachBeforeTheNextConnect, 64},
                                           BurstCase{100, nullptr, SendOrder::kEachBeforeTheNextConnect, 100},
                                           BurstCase{200, nullptr, SendOrder::kEachBeforeTheNextConnect, 200},
                                           BurstCase{200, "120", SendOrder::kEachBeforeTheNextConnect, 120},
                                           BurstCase{100, nullptr, SendOrder::kAfterTheWholeBacklog, 100},
                                           BurstCase{256, nullptr, SendOrder::kAfterTheWholeBacklog, 256}),
                         [](const auto& info) {
                           return std::to_string(info.param.connects) + "Capped" +
                                  (info.param.perPeerCap ? info.param.perPeerCap : "No") +
                                  (info.param.order == SendOrder::kAfterTheWholeBacklog ? "HellosAfterTheBacklog"
                                                                                        : "HelloBeforeNextConnect");
                         });

TEST_F(RpcLimits, APcOpeningManyConnectionsAtOnceGetsThemAll) {
  Register();
  constexpr size_t kAtOnce = 40;
  std::vector<std::future<bool>> clients;
  for (size_t i = 0; i < kAtOnce; ++i) {
    clients.push_back(std::async(std::launch::async, [this] { return Served(ConnectFrom("127.0.0.4").Get()); }));
  }
  size_t served = 0;
  for (auto& c : clients) served += c.get() ? 1 : 0;
  EXPECT_EQ(served, kAtOnce);
}

}  // namespace
