// How long a peer may stall a call or a write: a call made under a deadline
// gives up at it and leaves the connection working; a server's write to a
// client that stops reading ends at the peer deadline and closes only that
// client's connection.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <future>

#include "platform/com/class_registry.h"
#include "platform/com/rpc_connection.h"
#include "platform/time/clock.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/platform/com/connect.h"
#include "tests/platform/com/raw_peer.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/platform/com/wait_for.h"
#include "tests/platform/test_support.h"

using namespace platform;
using namespace platform::rpc;
using testing_support::Connect;
using testing_support::RawPeer;
using testing_support::WaitFor;

namespace {

constexpr uint16_t kGetModuleStatus = 2;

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

// Bytes the server has written that the peer has not read.
int Unread(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

TEST_F(RpcDeadlines, AClientThatStopsReadingIsClosedOnceAWriteToItWaitsPastTheDeadline) {
  platform::test::LogCapture log;
  auto peer = RawPeer::Unix();
  ASSERT_TRUE(peer && peer->Hello());
  ASSERT_TRUE(WaitFor([] { return runtime::ServerConnectionCount() == 1; }));
  // Calls whose replies the peer never reads, more than the socket holds.
  for (uint32_t id = 1; id <= 20000; ++id) {
    ByteWriter w;
    w.BeginMessage(MsgType::kCall);
    w.U32(id);
    w.U64(99);  // no such object: each reply is a small failure
    w.Guid(IEngineLink::kIID);
    w.U16(kGetModuleStatus);
    w.U32(fake::kFakeModule);
    w.U8(1);
    ASSERT_TRUE(peer->Send(w));
  }
  // The socket has filled up: what the peer holds unread stops growing (the
  // same for half a second).
  int before = -1;
  int unchanged = 0;
  ASSERT_TRUE(WaitFor([&] {
    const int now = Unread(peer->Fd());
    unchanged = now > 0 && now == before ? unchanged + 1 : 0;
    before = now;
    return unchanged >= 250;
  }, 20000));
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
  // What was written before the close can still be read, then the stream ends.
  while (!peer->Receive(1000).empty()) {
  }
  EXPECT_TRUE(peer->ClosedByServer());
}

}  // namespace
