// The engine's class reached in-process, over the Unix socket and over TLS on
// loopback: every method, the null arguments, call-backs while a call waits,
// per-object disconnection, dropped connections and refused keys.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "engineclient/bus_frame.h"
#include "platform/com/class_registry.h"
#include "platform/com/rpc_connection.h"
#include "platform/com/rpc_settings.h"
#include "platform/com/task_memory.h"
#include "platform/log/log_hook.h"
#include "platform/time/clock.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/platform/com/child_process.h"
#include "tests/platform/com/connect.h"
#include "tests/platform/com/null_out_pointers.h"
#include "tests/platform/com/silent_host.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/platform/com/wait_for.h"

using namespace platform;

namespace {

// Both keys are used only as key-file contents for the remote tests; kOtherKey differs from kKey,
// so a client holding it is refused, and neither text may ever show up in the log.
constexpr char kKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr char kOtherKey[] = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// Client-side sink that counts its calls, records the last frame's length and address, and answers
// every frame with the same five-byte reply whose fourth byte is 0x42, which the tests look for to
// prove that this sink produced an answer.
class CountingSink final : public ComObject<CountingSink, IEngineSink> {
 public:
  HRESULT Reserved() override { return S_OK; }
  HRESULT OnFrame(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) override {
    ++calls;
    lastLength = length;
    lastAddress = BusFrame::Address(frame);
    uint8_t ack[] = {0, 0, 5, 0x42, 0};
    // The checksum is filled in before the copy, so the reply handed back is a complete frame.
    SetFrameChecksum(ack);
    std::memcpy(reply, ack, sizeof ack);
    *replyLength = 5;
    return S_OK;
  }
  std::atomic<int> calls{0};
  uint8_t lastLength = 0;
  uint16_t lastAddress = 0;
};

using testing_support::Connect;
using testing_support::WaitFor;

// Every method of both interfaces, with the three null-argument cases.
void ExerciseEveryMethod(IEngineLink* link) {
  // The same assertions run on every route, so the direct object and both proxies must give
  // identical results, also for null and failing arguments; an ASSERT in this void helper returns
  // only from the helper, skipping its remaining steps but not the caller's.
  uint8_t frame[12];
  BuildRequest12(frame, fake::kFakeModule, 0x0802, 0x15, 0);
  // 0xEE is a sentinel: reading 0 or 20 afterwards proves the callee wrote the length rather than
  // leaving it.
  uint8_t replyLength = 0xEE;
  uint8_t reply[256] = {};
  ASSERT_EQ(link->Transact(12, frame, &replyLength, reply), S_OK);
  // The reply is 20 bytes; from its fourth byte on it holds the module type as text, and the
  // zeroed buffer guarantees a terminating zero.
  EXPECT_EQ(replyLength, 20);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 3)), fake::kFakeModuleType);

  // No reply buffer: the request goes out, nothing is awaited, length 0.
  replyLength = 0xEE;
  ASSERT_EQ(link->Transact(12, frame, &replyLength, nullptr), S_OK);
  EXPECT_EQ(replyLength, 0);
  // No reply-length pointer: the reply still arrives.
  std::memset(reply, 0, sizeof reply);
  ASSERT_EQ(link->Transact(12, frame, nullptr, reply), S_OK);
  // Byte 2 carries the frame's length (20 here, as in the first call; CountingSink writes 5 there
  // for its five-byte reply), so it shows the full reply was copied even with no length pointer.
  EXPECT_EQ(reply[2], 20);
  // Keep-alive.
  replyLength = 0xEE;
  EXPECT_EQ(link->Transact(0, nullptr, &replyLength, reply), S_OK);
  EXPECT_EQ(replyLength, 0);
  // A module that does not answer: failure, reply length 0.
  BuildRequest12(frame, 0x5555, 0x0802, 0x15, 0);
  replyLength = 0xEE;
  // 0x5555 is not a module of the fake engine, so the same request gets E_UNEXPECTED and the
  // sentinel length is reset to 0.
  EXPECT_EQ(link->Transact(12, frame, &replyLength, reply), E_UNEXPECTED);
  EXPECT_EQ(replyLength, 0);

  ModuleStatusWords words{};
  ASSERT_EQ(link->GetModuleStatus(fake::kFakeModule, &words), S_OK);
  EXPECT_EQ(words.word[3], 0x11223344u);
  // An unknown address still succeeds; its status comes back with word 0 all ones instead of an
  // error code.
  ASSERT_EQ(link->GetModuleStatus(0x4321, &words), S_OK);
  EXPECT_EQ(words.word[0], 0xFFFFFFFFu);

  uint32_t count = 0;
  ModuleListEntry entries[kModuleListCapacity];
  // The fake engine holds exactly one module, so count is 1 although the buffer has room for
  // kModuleListCapacity entries.
  ASSERT_EQ(link->ListModules(0, &count, entries), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(entries[0].address, fake::kFakeModule);
  // Only the first five bytes of the type field are compared, so whatever follows in the field
  // does not matter.
  EXPECT_EQ(std::string(entries[0].type, 5), "QA410");

  // The properties interface is reached from the link itself, so on the socket routes this also
  // checks that the proxy answers for a second interface of the same object.
  ComPtr<IEngineProperties> props = ComPtr<IEngineLink>(link).As<IEngineProperties>();
  ASSERT_TRUE(props);
  char* text = nullptr;
  // "*" returns every property, each entry led by ';'; the text is allocated for the caller and
  // has to go back through TaskFree.
  ASSERT_EQ(props->GetProperties("*", &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, ";2001/t=QA410;2001/rv=1.07");
  TaskFree(text);
  ASSERT_EQ(props->GetProperties("2001/rv", &text), S_OK);
  EXPECT_STREQ(text, "1.07");
  TaskFree(text);
  // An empty answer is a text; no match is −1 with no text at all.
  ASSERT_EQ(props->GetProperties("2001/empty", &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  TaskFree(text);
  // A non-null dummy lets the check below prove that the callee cleared the out pointer rather
  // than leaving it untouched.
  text = reinterpret_cast<char*>(1);
  EXPECT_EQ(props->GetProperties("2001/none", &text), static_cast<HRESULT>(0xFFFFFFFF));
  EXPECT_EQ(text, nullptr);
}

// Each RpcRoutes test runs once per route: a direct pointer, a proxy over the local Unix socket,
// and a proxy over TLS to 127.0.0.1.
enum class Route { kInProcess, kUnixSocket, kTls };

class RpcRoutes : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    // A fresh engine state per test keeps counters such as liveClients from carrying over between
    // tests and routes.
    state_ = std::make_shared<fake::FakeEngineState>();
    factory_ = fake::MakeFakeEngine(state_);
    RpcSettings s;
    uint32_t ctx = CLSCTX_INPROC_SERVER;
    if (GetParam() == Route::kUnixSocket) ctx = CLSCTX_LOCAL_SERVER;
    if (GetParam() == Route::kTls) {
      ctx = CLSCTX_REMOTE_SERVER;
      s.remoteAccess = true;
      // Port 0 leaves the choice of port to the server; the port actually bound is read back after
      // registration.
      s.remotePort = 0;
      s.keyFile = fake::WriteKeyFile(dir_.Path(), kKey);
    }
    // The settings are in place before RegisterClassObject, which decides from them whether a
    // remote listener opens.
    SetRpcSettings(s);
    ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory_.Get(), ctx, &cookie_), S_OK);
    if (GetParam() == Route::kTls) {
      // Clients read the same settings, so they are set again with the real port before any
      // Connect; the machine is filled in only for TLS, the one route where Link passes server_.
      s.remotePort = RemoteServerPort(cookie_);
      ASSERT_NE(s.remotePort, 0);
      SetRpcSettings(s);
      server_.machine = "127.0.0.1";
    }
  }
  void TearDown() override {
    // Revoking and flushing server connections before the settings return to their defaults keeps
    // one test's connections from reaching into the next.
    RevokeClassObject(cookie_);
    testing_support::FlushServerConnections();
    SetRpcSettings({});
  }
  // Only TLS needs a machine; the other routes pass null and find the class locally.
  ComPtr<IEngineLink> Link() { return Connect(GetParam() == Route::kTls ? &server_ : nullptr); }
  bool Remote() const { return GetParam() != Route::kInProcess; }

  testing_support::TempRunDir dir_;
  std::shared_ptr<fake::FakeEngineState> state_;
  ComPtr<IClassFactory> factory_;
  uint32_t cookie_ = 0;
  ServerInfo server_;
};

TEST_P(RpcRoutes, EveryMethodRoundTrips) {
  ComPtr<IEngineLink> link = Link();
  ASSERT_TRUE(link);
  // Both socket routes hand back a proxy, the in-process route the object itself.
  EXPECT_EQ(IsProxy(link.Get()), Remote());
  ExerciseEveryMethod(link.Get());
}

TEST_P(RpcRoutes, NullOutPointersAreAnsweredWithEPointer) {
  // The class factory is fetched by the same route, so its own out pointers are checked along with
  // the link's.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_Engine, CLSCTX_SERVER, GetParam() == Route::kTls ? &server_ : nullptr,
                           IClassFactory::kIID, factory.ReceiveVoid()),
            S_OK);
  ComPtr<IEngineLink> link = Link();
  ASSERT_TRUE(link);
  testing_support::ExpectNullOutPointersAnsweredWithEPointer(factory.Get(), link.Get());
}

TEST_P(RpcRoutes, SinkServesFramesAndAnswersWhileItsClientWaitsInTransact) {
  ComPtr<IEngineLink> link = Link();
  ASSERT_TRUE(link);
  auto sink = MakeCom<CountingSink>();
  ASSERT_EQ(link->MapAddress(0x2999, MAP_KEEP_ALLOCATION, sink.Get()), S_OK);

  uint8_t frame[12];
  BuildRequest12(frame, 0x2999, 0x0890, 0x01, 7);
  // DeliverFrame plays the engine side: it routes the frame to the sink mapped at its address and
  // returns the replies it collected.
  auto replies = fake::DeliverFrame(*state_, frame);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0][3], 0x42);
  EXPECT_EQ(sink->lastLength, 12);

  // The engine calls the sink back before this request is answered.
  ASSERT_EQ(link->MapAddress(fake::kCallbackTrigger, 0, sink.Get()), S_OK);
  BuildRequest12(frame, fake::kCallbackTrigger, 0x0802, 0x14, 0);
  uint8_t replyLength = 0;
  uint8_t reply[256] = {};
  // On the socket routes this thread is blocked in Transact while the engine's call-back arrives,
  // so the test passes only if incoming calls are served during an outgoing one.
  ASSERT_EQ(link->Transact(12, frame, &replyLength, reply), S_OK);
  // One call came from DeliverFrame above and one from the call-back.
  EXPECT_EQ(sink->calls, 2);
  EXPECT_EQ(sink->lastAddress, fake::kCallbackTrigger);
  // Transact's answer is the sink's five-byte reply, recognised by its 0x42.
  EXPECT_EQ(replyLength, 5);
  EXPECT_EQ(reply[3], 0x42);

  // Unmapping gives the sink back.
  ASSERT_EQ(link->MapAddress(0, 0, nullptr), S_OK);
  // A count of 1 means only the test's own reference is left; WaitFor allows for the release
  // arriving later over a socket.
  EXPECT_TRUE(WaitFor([&] { return sink->RefCount() == 1; }));
}

TEST_P(RpcRoutes, SecondExclusiveMappingIsRefusedSharedIsNot) {
  ComPtr<IEngineLink> a = Link(), b = Link();
  auto sink = MakeCom<CountingSink>();
  ASSERT_EQ(a->MapAddress(0x2999, 0, sink.Get()), S_OK);
  // Flags 0 claim the address alone, so a second client is refused while a's mapping stands; with
  // MAP_SHARED the same address is accepted beside it.
  EXPECT_EQ(b->MapAddress(0x2999, 0, sink.Get()), E_UNEXPECTED);
  EXPECT_EQ(b->MapAddress(0x2999, MAP_SHARED, sink.Get()), S_OK);
}

TEST_P(RpcRoutes, DisconnectingOneObjectLeavesTheOtherWorking) {
  ComPtr<IEngineLink> a = Link(), b = Link();
  auto sinkA = MakeCom<CountingSink>(), sinkB = MakeCom<CountingSink>();
  ASSERT_EQ(a->MapAddress(0x1111, 0, sinkA.Get()), S_OK);
  ASSERT_EQ(b->MapAddress(0x2222, 0, sinkB.Get()), S_OK);
  // The fake engine counts one engine-side client object per link, on every route.
  ASSERT_EQ(state_->liveClients, 2);
  {
    // ClientMapping finds the engine-side object that owns the mapping at 0x1111, which is the
    // object behind a.
    ComPtr<IUnknown> objectA = fake::ClientMapping(*state_, 0x1111);
    ASSERT_TRUE(objectA);
    ASSERT_EQ(DisconnectObject(objectA.Get()), S_OK);
    // A direct pointer stays valid.
    EXPECT_EQ(objectA.As<IEngineLink>()->Transact(0, nullptr, nullptr, nullptr), S_OK);
  }
  if (Remote()) {
    // The object went with the references its remote client held.
    EXPECT_TRUE(WaitFor([&] { return state_->liveClients == 1; }));
    // Every method of a's proxy now fails with RPC_E_DISCONNECTED, not only Transact.
    EXPECT_EQ(a->Transact(0, nullptr, nullptr, nullptr), RPC_E_DISCONNECTED);
    ModuleStatusWords words{};
    EXPECT_EQ(a->GetModuleStatus(fake::kFakeModule, &words), RPC_E_DISCONNECTED);
    EXPECT_TRUE(WaitFor([&] { return sinkA->RefCount() == 1; }));  // the mapping's sink was given back
  } else {
    // In process, a is the object itself, so disconnecting it changes nothing for a.
    EXPECT_EQ(a->Transact(0, nullptr, nullptr, nullptr), S_OK);
  }
  // b's object and its mapping at 0x2222 keep working on every route.
  EXPECT_EQ(b->Transact(0, nullptr, nullptr, nullptr), S_OK);
  uint8_t frame[12];
  BuildRequest12(frame, 0x2222, 0x0802, 0x14, 0);
  EXPECT_EQ(fake::DeliverFrame(*state_, frame).size(), 1u);
}

TEST_P(RpcRoutes, ReleasingTheLastReferenceEndsTheClientObject) {
  ComPtr<IEngineLink> link = Link();
  auto sink = MakeCom<CountingSink>();
  ASSERT_EQ(link->MapAddress(0x2999, 0, sink.Get()), S_OK);
  EXPECT_EQ(state_->liveClients, 1);
  // Dropping the only reference ends the engine-side client object and its mapping, which hands
  // the sink back.
  link.Reset();
  EXPECT_TRUE(WaitFor([&] { return state_->liveClients == 0; }));
  EXPECT_TRUE(WaitFor([&] { return sink->RefCount() == 1; }));
}

TEST_P(RpcRoutes, RevokedClassTakesNoNewClientsButKeepsItsOld) {
  ComPtr<IEngineLink> link = Link();
  ASSERT_TRUE(link);
  // Revoking stops only new activations; the link obtained before keeps its object.
  ASSERT_EQ(RevokeClassObject(cookie_), S_OK);
  EXPECT_FALSE(Link());
  EXPECT_EQ(link->Transact(0, nullptr, nullptr, nullptr), S_OK);
}

// The name generator gives each instance a readable suffix, as in
// Routes/RpcRoutes.EveryMethodRoundTrips/Tls.
INSTANTIATE_TEST_SUITE_P(Routes, RpcRoutes, ::testing::Values(Route::kInProcess, Route::kUnixSocket, Route::kTls),
                         [](const auto& info) {
                           switch (info.param) {
                             case Route::kInProcess:
                               return "InProcess";
                             case Route::kUnixSocket:
                               return "UnixSocket";
                             default:
                               return "Tls";
                           }
                         });

// --- server connections refused at once ---------------------------------------------

// A peer gone before its hello: the reader fails at once and has the reaper
// join the connection, maybe before the start of that reader has returned.
// Whatever the order, every one is joined and gives its slot back (a
// connection left with its reader unjoined ends the process).
TEST(RpcServerConnections, APeerGoneBeforeItsHelloIsJoinedAndItsSlotGivenBack) {
  const std::string peer = "test peer";
  // 500 rounds give both orders of the reader's failure and the return of StartServer a chance to
  // occur.
  for (int i = 0; i < 500; ++i) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ::close(sv[1]);
    ASSERT_TRUE(rpc::runtime::ReservePeerSlot(rpc::ConnKind::kLocal, peer, {}));
    auto conn = rpc::Connection::Create(rpc::MakeFdTransport(sv[0], peer), true, rpc::ConnKind::kLocal);
    rpc::runtime::AddServerConnection(conn);
    ASSERT_TRUE(conn->StartServer({peer, kInfinite, {}, peer}));
  }
  EXPECT_TRUE(WaitFor([] {
    // FlushRpc runs inside the condition, so each poll lets pending joins finish before the count
    // is read.
    FlushRpc();
    return rpc::runtime::ServerConnectionCount() == 0;
  }));
}

// --- across processes -------------------------------------------------------------

const std::string kServer = std::string(VANTOR_TEST_BINARY_DIR) + "/fake_engine_server";

TEST(RpcChildProcess, EngineInAChildServesEveryMethodAndCallsFailOnceItStops) {
  testing_support::TempRunDir dir;
  testing_support::ChildProcess engine({kServer, "serve"});
  // rfind at position 0 tests that the line starts with READY, so the child may add text after it.
  ASSERT_EQ(engine.ReadLine().rfind("READY", 0), 0u);
  // With no server info, Connect finds the child's local server; dir was created first, so
  // VANTOR_RUNDIR was set before the child started.
  ComPtr<IEngineLink> link = Connect();
  ASSERT_TRUE(link);
  ExerciseEveryMethod(link.Get());

  auto sink = MakeCom<CountingSink>();
  ASSERT_EQ(link->MapAddress(0x2999, 0, sink.Get()), S_OK);
  // The child plays the engine: it delivers a frame to 0x2999, which reaches this process's sink,
  // and reports how many replies came back.
  engine.Send("deliver 2999");
  EXPECT_EQ(engine.ReadLine(), "REPLIES 1");
  EXPECT_EQ(sink->calls, 1);

  engine.Kill();
  EXPECT_TRUE(FAILED(link->Transact(0, nullptr, nullptr, nullptr)));
  EXPECT_TRUE(WaitFor([&] { return sink->RefCount() == 1; }));  // the dead engine's reference is gone
  // Nothing serves the class any more, so a fresh Connect fails.
  EXPECT_FALSE(Connect());
  link.Reset();
  // Releasing the dead proxy and flushing lets the runtime finish with the dropped connection
  // before the next test.
  FlushRpc();
}

TEST(RpcChildProcess, KilledClientsReferencesAreReleased) {
  testing_support::TempRunDir dir;
  auto state = std::make_shared<fake::FakeEngineState>();
  auto factory = fake::MakeFakeEngine(state);
  SetRpcSettings({});
  uint32_t cookie = 0;
  // Here the roles swap: this process serves the class over its local socket and the child is the
  // client.
  ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory.Get(), CLSCTX_LOCAL_SERVER, &cookie), S_OK);
  struct stat st;
  ASSERT_EQ(::stat(LocalServerSocketPath(CLSID_Engine).c_str(), &st), 0);
  // The socket is readable and writable by its owner and group only.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  {
    testing_support::ChildProcess client({kServer, "map", "2999"});
    ASSERT_EQ(client.ReadLine(), "MAPPED");
    EXPECT_EQ(state->liveClients, 1);
    uint8_t frame[12];
    BuildRequest12(frame, 0x2999, 0x0802, 0x14, 0);
    EXPECT_EQ(fake::DeliverFrame(*state, frame).size(), 1u);
    EXPECT_EQ(client.ReadLine(), "FRAME 2999");
    // Killing the client without any release still ends its engine-side object, as liveClients
    // falling to 0 shows.
    client.Kill();
  }
  EXPECT_TRUE(WaitFor([&] { return state->liveClients == 0; }));
  RevokeClassObject(cookie);
  FlushRpc();
}

// --- remote keys -------------------------------------------------------------------

TEST(RpcRemote, WrongOrMissingKeyIsRefusedAndLogged) {
  testing_support::TempRunDir dir;
  // The server's and the client's threads both log: the sink takes a lock.
  static std::mutex loggedMutex;
  static std::vector<std::string> logged;
  {
    std::lock_guard lock(loggedMutex);
    // Clearing first drops lines kept from an earlier run of this test in the same process.
    logged.clear();
  }
  auto previous = SetLogHook([](char, const char* text) {
    std::lock_guard lock(loggedMutex);
    logged.emplace_back(text);
  });
  auto loggedContains = [](const char* needle) {
    std::lock_guard lock(loggedMutex);
    for (auto& l : logged) {
      if (l.find(needle) != std::string::npos) return true;
    }
    return false;
  };
  auto state = std::make_shared<fake::FakeEngineState>();
  auto factory = fake::MakeFakeEngine(state);
  RpcSettings s;
  s.remoteAccess = true;
  s.remotePort = 0;
  s.keyFile = fake::WriteKeyFile(dir.Path(), kKey);
  SetRpcSettings(s);
  uint32_t cookie = 0;
  ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory.Get(), CLSCTX_REMOTE_SERVER, &cookie), S_OK);
  // s now carries the real port and the server's key; the client settings below start as copies of
  // it.
  s.remotePort = RemoteServerPort(cookie);
  ServerInfo server;
  server.machine = "127.0.0.1";

  // The client holds another key.
  std::string otherDir = dir.Path() + "/other";
  ::mkdir(otherDir.c_str(), 0700);
  RpcSettings wrong = s;
  wrong.keyFile = fake::WriteKeyFile(otherDir, kOtherKey);
  SetRpcSettings(wrong);
  EXPECT_FALSE(Connect(&server));
  // The refusal may be logged by the server's thread after Connect has returned, so the log is
  // polled with FlushRpc between tries.
  EXPECT_TRUE(WaitFor([&] {
    FlushRpc();
    return loggedContains("wrong or missing key");
  }));
  // No key file at all.
  wrong.keyFile = dir.Path() + "/absent.key";
  SetRpcSettings(wrong);
  EXPECT_FALSE(Connect(&server));
  // The right key still gets in; the key never reached the log.
  SetRpcSettings(s);
  EXPECT_TRUE(Connect(&server));
  // Neither key's text may appear in any logged line, from server or client.
  EXPECT_FALSE(loggedContains(kKey));
  EXPECT_FALSE(loggedContains(kOtherKey));
  RevokeClassObject(cookie);
  FlushRpc();
  SetRpcSettings({});
  SetLogHook(previous);
}

TEST(RpcRemote, KeyFileReadableByOthersOrShortKeepsRemoteAccessOff) {
  testing_support::TempRunDir dir;
  auto factory = fake::MakeFakeEngine(std::make_shared<fake::FakeEngineState>());
  struct Case {
    const char* key;
    mode_t mode;
  } cases[] = {{kKey, 0644}, {kKey, 0640}, {"0011", 0600}, {"not hex at all, not at all, no no", 0600}};
  // World-readable and group-readable files, a four-character key and a key that is not hex each
  // keep the remote listener closed.
  for (const auto& c : cases) {
    RpcSettings s;
    s.remoteAccess = true;
    s.remotePort = 0;
    s.keyFile = fake::WriteKeyFile(dir.Path(), c.key);
    ::chmod(s.keyFile.c_str(), c.mode);
    SetRpcSettings(s);
    uint32_t cookie = 0;
    // Registration itself still succeeds; only the remote port stays 0, meaning nothing listens.
    ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory.Get(), CLSCTX_REMOTE_SERVER, &cookie), S_OK);
    EXPECT_EQ(RemoteServerPort(cookie), 0) << c.key << " " << c.mode;
    RevokeClassObject(cookie);
  }
  // Remote access switched off: nothing listens, whatever the key.
  RpcSettings off;
  // remoteAccess stays at its default here, unlike the cases above.
  off.remotePort = 0;
  off.keyFile = fake::WriteKeyFile(dir.Path(), kKey);
  SetRpcSettings(off);
  uint32_t cookie = 0;
  ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory.Get(), CLSCTX_SERVER, &cookie), S_OK);
  EXPECT_EQ(RemoteServerPort(cookie), 0);
  RevokeClassObject(cookie);
  SetRpcSettings({});
}

// A host that never answers fails within the connect time-out of the
// platform clock, not after the kernel's minutes of SYN retries.
TEST(RpcRemote, AHostThatNeverAnswersFailsWithinTheConnectTimeout) {
  testing_support::TempRunDir dir;
  testing_support::CSilentHost host;
  ASSERT_NE(host.Port(), 0);
  ServerInfo server;
  server.machine = "127.0.0.1";
  server.port = host.Port();
  server.keyFile = fake::WriteKeyFile(dir.Path(), kKey);

  // The connect time-out is measured on the platform clock, which this override lets the test move
  // by hand.
  ScopedClockOverride clock;
  std::atomic<bool> done{false};
  // Starting at true makes the check fail if the thread never stores a result.
  bool connected = true;
  std::thread client([&] {
    connected = static_cast<bool>(Connect(&server));
    done = true;
  });
  int64_t advanced = 0;
  // Each round sleeps 20 ms of real time so the client can see the new time, then moves the clock
  // 500 ms; 60000 bounds the loop if the connect never gives up.
  for (; !done && advanced < 60000; advanced += 500) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock.AdvanceMs(500);
  }
  client.join();
  EXPECT_FALSE(connected);
  // The limit of 11000 simulated ms, far below the 60000 ceiling, shows the failure came from the
  // platform-clock time-out.
  EXPECT_LE(advanced, 11000);
}

}  // namespace
