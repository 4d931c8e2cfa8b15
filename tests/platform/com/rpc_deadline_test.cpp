// How long a peer may stall a call or a write: a call made under a deadline
// gives up at it and leaves the connection working; a server's write to a
// client that stops reading ends at the peer deadline and closes only that
// client's connection.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/com/class_registry.h"
#include "platform/com/rpc_connection.h"
#include "platform/com/rpc_settings.h"
#include "platform/time/clock.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/fixtures/stalled_client/stalled_client.h"
#include "tests/platform/com/connect.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/platform/com/wait_for.h"
#include "tests/platform/test_support.h"

using namespace platform;
using namespace platform::rpc;
using testing_support::Connect;
using testing_support::WaitFor;

namespace {

constexpr char kKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class RpcDeadlines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory_.Get(), CLSCTX_LOCAL_SERVER, &cookie_), S_OK);
  }
  void TearDown() override {
    state_->stickPings = false;
    state_->pingRelease.Set();
    RevokeClassObject(cookie_);
    testing_support::FlushServerConnections();
  }

  ScopedClockOverride clock_{1000};
  testing_support::TempRunDir dir_;
  std::shared_ptr<fake::FakeEngineState> state_ = std::make_shared<fake::FakeEngineState>();
  ComPtr<IClassFactory> factory_ = fake::MakeFakeEngine(state_);
  uint32_t cookie_ = 0;
};

TEST_F(RpcDeadlines, ACallUnderADeadlineGivesUpAtItAndTheConnectionServesTheNext) {
  ComPtr<IEngineLink> link = Connect();
  ASSERT_TRUE(link);
  state_->stickPings = true;
  auto call = std::async(std::launch::async, [&] {
    ScopedCallDeadline deadline(kPeerDeadlineMs);
    return link->Transact(0, nullptr, nullptr, nullptr);
  });
  ASSERT_TRUE(state_->pingStuck.Wait(5000));
  clock_.AdvanceMs(kPeerDeadlineMs - 1);
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock_.AdvanceMs(1);
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(call.get(), RPC_E_TIMEOUT);

  // The late reply is dropped; the connection and its objects stay.
  state_->stickPings = false;
  state_->pingRelease.Set();
  EXPECT_EQ(link->Transact(0, nullptr, nullptr, nullptr), S_OK);
  ModuleStatusWords words{};
  EXPECT_EQ(link->GetModuleStatus(fake::kFakeModule, &words), S_OK);
  // The scope ended with its thread: a call without one has no deadline.
  EXPECT_EQ(CallDeadline(), kInfinite);
}

// A client that stops reading, on the local socket and over TLS: what it has
// not read piles up until the server's writes wait for room.
struct StoppedReader {
  bool tls;
};

class RpcStoppedReader : public ::testing::TestWithParam<StoppedReader> {
 protected:
  void SetUp() override {
    RpcSettings s;
    s.remoteAccess = true;
    s.remotePort = 0;
    s.keyFile = fake::WriteKeyFile(dir_.Path(), kKey);
    SetRpcSettings(s);
    ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory_.Get(), CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, &cookie_),
              S_OK);
    port_ = RemoteServerPort(cookie_);
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    RevokeClassObject(cookie_);
    testing_support::FlushServerConnections();
    SetRpcSettings({});
  }
  // The transport of a raw client.
  std::unique_ptr<IStreamTransport> Open() {
    HRESULT hr = S_OK;
    if (!GetParam().tls) return ConnectUnix(LocalServerSocketPath(CLSID_Engine), &hr);
    std::vector<uint8_t> key;
    std::string why;
    LoadPskKeyFile(GetRpcSettings().keyFile, &key, &why);
    const int fd = ConnectTcp("127.0.0.1", port_, DeadlineAfter(10000), &hr);
    if (fd < 0) return nullptr;
    auto t = MakeTlsTransport(fd, MakeTlsContext(false, key, &why), "test");
    return t->Handshake(DeadlineAfter(10000)) ? std::move(t) : nullptr;
  }
  ScopedClockOverride clock_{1000};
  testing_support::TempRunDir dir_;
  std::shared_ptr<fake::FakeEngineState> state_ = std::make_shared<fake::FakeEngineState>();
  ComPtr<IClassFactory> factory_ = fake::MakeFakeEngine(state_);
  uint32_t cookie_ = 0;
  uint16_t port_ = 0;
};

TEST_P(RpcStoppedReader, IsClosedOnceAWriteToItWaitsPastTheDeadline) {
  platform::test::LogCapture log;
  testing_support::StalledClient peer(Open());
  ASSERT_TRUE(peer.Map(0x2999, MAP_SHARED));
  // Not all of them may go out: over TLS the server does not read while its
  // write waits for room, until it gives up on the peer.
  auto asked = std::async(std::launch::async, [&peer] { return peer.AskWithoutReading(40000); });
  // A reply waits for room: its deadline counts from the still clock's now.
  ASSERT_TRUE(WaitFor([] { return WritesWaitingForRoom() > 0; }, 20000));
  clock_.AdvanceMs(kPeerDeadlineMs - 1);
  EXPECT_FALSE(log.Contains("did not take a message in time"));
  EXPECT_EQ(runtime::ServerConnectionCount(), 1u);
  // Another client is served meanwhile.
  ComPtr<IEngineLink> other = Connect();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Transact(0, nullptr, nullptr, nullptr), S_OK);

  clock_.AdvanceMs(1);
  EXPECT_TRUE(WaitFor([&] { return log.Contains("RPC: t[Connection closed: the peer did not take a message in time]"); }));
  EXPECT_TRUE(WaitFor([] { return runtime::ServerConnectionCount() == 1; }));
  EXPECT_EQ(other->Transact(0, nullptr, nullptr, nullptr), S_OK);
  asked.wait();
  // What was written before the close can still be read, then the stream ends.
  EXPECT_TRUE(peer.ReadToTheEnd(5000));
}

INSTANTIATE_TEST_SUITE_P(Transports, RpcStoppedReader,
                         ::testing::Values(StoppedReader{false}, StoppedReader{true}),
                         [](const auto& info) { return std::string(info.param.tls ? "Tls" : "LocalSocket"); });

}  // namespace
