// The wire: version hand-shake, and what a client accepts from a broken peer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>

#include "platform/bytes/little_endian.h"
#include "platform/com/class_registry.h"
#include "platform/com/engine_interfaces.h"
#include "platform/com/rpc_connection.h"
#include "platform/com/rpc_stub.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/platform/com/temp_rundir.h"

using namespace platform;
using namespace platform::rpc;

namespace {

// Sends the writer's finished message and reads one answer framed as a 4-byte little-endian length
// and that many bytes; an empty vector means the answer did not arrive within 5 s.
std::vector<uint8_t> Exchange(IStreamTransport& t, ByteWriter& w) {
  auto& out = w.Finish();
  EXPECT_TRUE(t.WriteAll(out.data(), out.size(), kInfinite));
  uint8_t head[4];
  if (!ReadExact(t, head, 4, DeadlineAfter(5000))) return {};
  const uint32_t n = ReadLe32(head);
  std::vector<uint8_t> msg(n);
  if (!ReadExact(t, msg.data(), n, DeadlineAfter(5000))) return {};
  return msg;
}

// The server ended the connection: the end of the stream, or a reset when it
// closed with bytes of ours still unread; never a time-out.
bool ClosedByServer(IStreamTransport& t) {
  uint8_t byte;
  const ssize_t r = t.Read(&byte, 1, DeadlineAfter(5000));
  return r == 0 || r == -1;
}

class RpcWire : public ::testing::Test {
 protected:
  void SetUp() override {
    factory_ = fake::MakeFakeEngine(std::make_shared<fake::FakeEngineState>());
    ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory_.Get(), CLSCTX_LOCAL_SERVER, &cookie_), S_OK);
  }
  void TearDown() override {
    RevokeClassObject(cookie_);
    FlushRpc();
  }
  // A bare transport to the server's Unix socket, so tests write hand-built bytes with no client
  // runtime in between.
  std::unique_ptr<IStreamTransport> Raw() {
    HRESULT hr;
    return ConnectUnix(LocalServerSocketPath(CLSID_Engine), &hr);
  }
  testing_support::TempRunDir dir_;
  ComPtr<IClassFactory> factory_;
  uint32_t cookie_ = 0;
};

TEST_F(RpcWire, ServerRefusesAVersionItDoesNotSpeak) {
  auto t = Raw();
  ASSERT_TRUE(t);
  ByteWriter w;
  w.BeginMessage(MsgType::kHello);
  w.U32(kProtocolMagic);
  // The offered range, 90 to 99, lies outside what the server speaks.
  w.U16(90);
  w.U16(99);
  auto ack = Exchange(*t, w);
  // Seven bytes: one for the type, four for the magic and two for the chosen version, where 0
  // marks the refusal.
  ASSERT_EQ(ack.size(), 7u);
  ByteReader r(ack.data(), ack.size());
  EXPECT_EQ(r.U8(), static_cast<uint8_t>(MsgType::kHelloAck));
  EXPECT_EQ(r.U32(), kProtocolMagic);
  EXPECT_EQ(r.U16(), 0);  // refused
  EXPECT_TRUE(ClosedByServer(*t));
}

TEST_F(RpcWire, OversizedMessageEndsTheConnection) {
  auto t = Raw();
  ByteWriter w;
  w.BeginMessage(MsgType::kHello);
  w.U32(kProtocolMagic);
  w.U16(kProtocolVersionMin);
  w.U16(kProtocolVersionMax);
  ASSERT_FALSE(Exchange(*t, w).empty());
  // A length prefix of 0x7FFFFFFF, little-endian, with a single byte after it; the connection has
  // to close within 5 s although the body never comes.
  uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F, 4};
  ASSERT_TRUE(t->WriteAll(huge, sizeof huge, kInfinite));
  EXPECT_TRUE(ClosedByServer(*t));
}

TEST(RpcMarshal, ListModulesNeverCopiesMoreThanTheCallersRoom) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ::close(sv[1]);
  auto conn = Connection::Create(MakeFdTransport(sv[0], "test"), false, ConnKind::kLocal);
  // The method taken by index is checked by name, so a reordered table fails here rather than
  // decoding the wrong method.
  const MethodDesc& list = FindInterface(IEngineLink::kIID)->methods[3];
  ASSERT_STREQ(list.name, "ListModules");

  ByteWriter reply;
  // 300 is above the capacity, so a decoder trusting the count would write past the caller's
  // buffer.
  reply.U32(300);  // the count a broken engine claims
  reply.U32(300);  // and the entries it sends
  for (int i = 0; i < 300; ++i) {
    reply.U16(static_cast<uint16_t>(i));
    reply.Bytes("ABCDEFGHIJKLMNOP", 16);
  }
  uint32_t reserved = 0, count = 0;
  auto entries = std::make_unique<ModuleListEntry[]>(kModuleListCapacity);
  ModuleListEntry* p = entries.get();
  uint32_t* pc = &count;
  // DecodeResults gets each argument's address as the stub sees it: the in-value itself, and for
  // out-arguments the address of the caller's pointer.
  void* args[] = {&reserved, &pc, &p};
  ByteReader r(reply.Data().data(), reply.Data().size());
  EXPECT_TRUE(DecodeResults(*conn, list, args, r));
  // The count is cut to the capacity while entries up to index 255 are still filled in order.
  EXPECT_EQ(count, kModuleListCapacity);
  EXPECT_EQ(entries[255].address, 255);
  conn.reset();
  FlushRpc();
}

}  // namespace
