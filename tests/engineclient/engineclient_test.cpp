// The engine client library against the fake engine: request frames, the name
// table, the service link's reply rules, keep-alive and Stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "engineclient/computer_name.h"
#include "engineclient/engine_service_link.h"
#include "engineclient/module_list.h"
#include "engineclient/request_frame.h"
#include "platform/com/rpc_settings.h"
#include "platform/text/ascii.h"
#include "platform/time/clock.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/platform/com/child_process.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/platform/com/wait_for.h"

using namespace platform;

namespace {

using testing_support::WaitFor;

// Path of the fake engine built alongside the tests; the last test starts it as a child process.
const std::string kServer = std::string(VANTOR_TEST_BINARY_DIR) + "/fake_engine_server";

// --- request frames ---------------------------------------------------------------

TEST(RequestFrame, BuildLaysOutTheRequestAndChecksumsLast) {
  CRequestFrame f;
  const uint8_t value[] = {0x00, 0x07, 0x00, 0x00};
  uint8_t* frame = f.Build(0x2001, 0x0802, 0x0A, value, sizeof value);
  ASSERT_EQ(frame, f.Frame());
  // The layout matches the bus frame builder, with the four value bytes following the command
  // byte, and SetCommand with 0x700 yields identical bytes.
  const uint8_t expected[] = {0x20, 0x01, 0x0C, 0xF0, 0x02, 0x08, 0x0A, 0x00, 0x07, 0x00, 0x00, 0x38};
  EXPECT_EQ(0, std::memcmp(frame, expected, sizeof expected));
  EXPECT_EQ(0, std::memcmp(f.SetCommand(0x2001, 0x0802, 0x0A, 0x700), expected, sizeof expected));

  uint8_t big[248] = {};
  // 248 payload bytes would make a 256-byte frame, one more than the length byte can hold.
  EXPECT_EQ(f.Build(0x2001, 0x0802, 0x1E, big, 248), nullptr);
  ASSERT_NE(f.Build(0x2001, 0x0802, 0x1E, big, 247), nullptr);
  EXPECT_EQ(f.Frame()[2], 255);

  // A length without bytes behind it is refused, not read from elsewhere.
  EXPECT_EQ(f.Build(0x2001, 0x0802, 0x1E, nullptr, 16), nullptr);
  // With no payload, the frame is the seven header bytes plus the checksum.
  ASSERT_EQ(f.Build(0x2001, 0x0802, 0x16, nullptr, 0), f.Frame());
  EXPECT_EQ(f.Frame()[2], 8);
}

TEST(RequestFrame, ReplyBodyDependsOnTheReplyLength) {
  struct Case {
    uint8_t n;
    size_t bodyLength;
    uint8_t firstByteAt;
  } cases[] = {{57, 16, 8}, {20, 16, 3}, {11, 7, 3}, {4, 0, 3}, {0, 0, 3}};
  for (const auto& c : cases) {
    uint8_t reply[256];
    for (int i = 0; i < 256; ++i) reply[i] = static_cast<uint8_t>(i);
    reply[2] = c.n;
    uint8_t body[256] = {};
    ASSERT_EQ(ReplyBodyOf(reply, body), c.bodyLength) << int{c.n};
    if (c.bodyLength) {
      EXPECT_EQ(body[0], c.firstByteAt) << int{c.n};
    }
  }
}

class InProcessEngine : public ::testing::Test {
 protected:
  // Registers the fake engine's factory for CLSID_Engine in the context that Context returns, so
  // ConnectEngine reaches it; the cookie is kept for TearDown.
  void SetUp() override {
    state_ = std::make_shared<fake::FakeEngineState>();
    factory_ = fake::MakeFakeEngine(state_);
    ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory_.Get(), Context(), &cookie_), S_OK);
    ini_ = dir_.Path() + "/Vantoris.ini";
  }
  // Revokes the registration and flushes RPC before the next test registers again.
  void TearDown() override {
    RevokeClassObject(cookie_);
    FlushRpc();
  }
  // Virtual, so a derived fixture can register the same fake under another context.
  virtual uint32_t Context() const { return CLSCTX_INPROC_SERVER; }
  // The requests are copied under the state's lock, giving the caller a snapshot it can read
  // without holding the lock.
  std::vector<std::vector<uint8_t>> Requests() {
    std::lock_guard lock(state_->m);
    return state_->requests;
  }

  testing_support::TempRunDir dir_;
  std::shared_ptr<fake::FakeEngineState> state_;
  ComPtr<IClassFactory> factory_;
  uint32_t cookie_ = 0;
  std::string ini_;
};

TEST_F(InProcessEngine, ExchangeKeepsTheReplyBodyAndReportsNoReplyAsThree) {
  CRequestFrame f(ConnectEngine(nullptr, ini_));
  ASSERT_NE(f.Engine(), nullptr);
  f.SetCommand(fake::kFakeModule, 0x0802, 0x15, 0);
  // 0 means a reply came back; its 16-byte body starts with the module's NUL-terminated type text.
  ASSERT_EQ(f.Exchange(), 0);
  ASSERT_EQ(f.ReplyBodyLength(), 16u);
  EXPECT_STREQ(reinterpret_cast<const char*>(f.ReplyBody()), "QA410");
  f.SetCommand(0x5555, 0x0802, 0x15, 0);  // nobody answers
  // 3 covers both an address that gets no reply and a frame object that was never connected to an
  // engine.
  EXPECT_EQ(f.Exchange(), 3);
  CRequestFrame none;
  none.SetCommand(fake::kFakeModule, 0x0802, 0x15, 0);
  EXPECT_EQ(none.Exchange(), 3);
}

TEST_F(InProcessEngine, ModuleListEndsSixteenCharacterTypesAndHoldsTheCountToTheRoom) {
  ComPtr<IEngineLink> engine = ConnectEngine(nullptr, ini_);
  ASSERT_TRUE(engine);
  {
    std::lock_guard lock(state_->m);
    // The second type is 20 characters long and is cut to its first 16.
    state_->moduleTypes = {{0x1000, "KVNX310"}, {0x2000, "ABCDEFGHIJKLMNOPQRST"}};
  }
  EXPECT_EQ(ListEngineModules(*engine.Get()),
            (std::vector<EngineModule>{{0x1000, "KVNX310"}, {0x2000, "ABCDEFGHIJKLMNOP"}}));
  {
    std::lock_guard lock(state_->m);
    // The engine's claimed count is capped at kModuleListCapacity entries.
    state_->listCount = 300;  // more than the room, as a broken engine would claim
  }
  const auto many = ListEngineModules(*engine.Get());
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), platform::kModuleListCapacity);
  state_->failing = true;
  // A failing engine gives an empty result rather than a partial list.
  EXPECT_FALSE(ListEngineModules(*engine.Get()));
}

// --- the name table ----------------------------------------------------------------

TEST(ConnectEngineNames, NameSelectsThisPcTheIniHostOrAMachine) {
  testing_support::TempRunDir dir;
  std::string withHost = dir.Path() + "/with.ini", empty = dir.Path() + "/empty.ini",
              missing = dir.Path() + "/missing.ini";
  std::ofstream(withHost) << "[Net]\nUseServer=pc7\n";
  std::ofstream(empty) << "[Net]\nUseServer=\n";
  // This PC under the name its engine announces, in another case, by its whole
  // host name, and as the INI's host; a longer name is another machine.
  const std::string computer = engine::ComputerName();
  ASSERT_FALSE(computer.empty());
  // Flips the case of the computer name to show that the match ignores case; a name with no
  // letters would stay unchanged.
  const std::string otherCase = computer == platform::AsciiUpper(computer)
                                    ? platform::AsciiLower(computer)
                                    : platform::AsciiUpper(computer);
  const std::string host = engine::HostName();
  const std::string longer = host + "x";
  const std::string ownIni = dir.Path() + "/own.ini";
  std::ofstream(ownIni) << "[Net]\nUseServer=" << otherCase << "\n";
  // A null or empty name and the exact text "Local Server" mean this PC. "INIFILE" takes UseServer
  // from the INI and falls back to this PC when that value is empty, missing, or names this PC.
  // Any other name is a remote machine unless it is this PC's name in any case or its host name.
  struct Case {
    const char* name;
    const std::string* ini;
    bool local;
    const char* machine;
  } cases[] = {
      {nullptr, &withHost, true, ""},
      {"", &withHost, true, ""},
      {"Local Server", &withHost, true, ""},
      {"local server", &withHost, false, "local server"},  // case matters
      {"INIFILE", &withHost, false, "pc7"},
      {"INIFILE", &empty, true, ""},
      {"INIFILE", &missing, true, ""},
      {"inifile", &withHost, false, "inifile"},
      {"pc9", &empty, false, "pc9"},
      {computer.c_str(), &empty, true, ""},
      {otherCase.c_str(), &empty, true, ""},
      {host.c_str(), &empty, true, ""},
      {"INIFILE", &ownIni, true, ""},
      {longer.c_str(), &empty, false, longer.c_str()},
  };
  for (const auto& c : cases) {
    EngineTarget t = ResolveEngineName(c.name, *c.ini);
    EXPECT_EQ(t.local, c.local) << (c.name ? c.name : "(null)");
    EXPECT_EQ(t.machine, c.machine) << (c.name ? c.name : "(null)");
  }
  // A 300-character name is cut to 256 characters.
  EXPECT_EQ(ResolveEngineName(std::string(300, 'h').c_str(), empty).machine.size(), 256u);
}

TEST_F(InProcessEngine, ConnectEngineReachesThisPcAndFailsForAnUnreachableMachine) {
  EXPECT_TRUE(ConnectEngine(nullptr, ini_));
  EXPECT_TRUE(ConnectEngine("Local Server", ini_));
  // With RemoteKeyFile naming an absent file, a host under the reserved .invalid domain cannot be
  // reached, so ConnectEngine returns nothing.
  std::ofstream(ini_) << "[Net]\nRemoteKeyFile=" << dir_.Path() << "/absent.key\n";
  EXPECT_FALSE(ConnectEngine("host.invalid", ini_));
}

TEST_F(InProcessEngine, ConnectEnginePropertiesResolvesTheNameAsConnectEngineDoes) {
    std::ofstream(ini_) << "[Net]\nUseServer=\nRemoteKeyFile=" << dir_.Path() << "/absent.key\n";
    // Each of these names resolves to this PC, since UseServer is empty.
    for (const char* name : {static_cast<const char*>(nullptr), "", "Local Server", "INIFILE"}) {
        ComPtr<IEngineProperties> properties = ConnectEngineProperties(name, ini_);
        EXPECT_TRUE(properties) << (name ? name : "(null)");
    }
    EXPECT_FALSE(ConnectEngineProperties("host.invalid", ini_));
}

// --- the service link's reply rules -----------------------------------------------------

struct Recorder {
  // The static inline members start at zero and are shared by the callbacks below. frameCalls also
  // serves as the context address that the link passes back.
  static inline int frameCalls, frame2Calls, recordCalls;
  static inline uint16_t recordSelector;
};

void OnFrameAck(void* context, const uint8_t*, uint8_t* reply) {
  ++Recorder::frameCalls;
  // The link hands its context pointer back unchanged.
  EXPECT_EQ(context, &Recorder::frameCalls);
  // A four-byte reply: length 4 in byte 2, and checksum 0 + 0 + 4 = 4.
  const uint8_t ack[] = {0x00, 0x00, 0x04, 0x04};
  std::memcpy(reply, ack, 4);
}
void OnFrame2(const uint8_t*, uint8_t* reply) {
  ++Recorder::frame2Calls;
  // Length 5 in byte 2, and checksum 0 + 0 + 5 + 0x77 = 0x7C.
  const uint8_t answer[] = {0x00, 0x00, 0x05, 0x77, 0x7C};
  std::memcpy(reply, answer, 5);
}
void OnRecord(FrameRecord* r) {
  ++Recorder::recordCalls;
  Recorder::recordSelector = r->selector;
  r->replyByte = 0x5A;
  for (int i = 0; i < 32; ++i) r->replyData[i] = static_cast<uint8_t>(0xA0 + i);
}
void OnRecordSilent(FrameRecord* r) {
  ++Recorder::recordCalls;
  // Zeroing the selector is how a record callback asks for no reply at all.
  r->selector = 0;
}

TEST(ServiceLinkReplies, OnFrameReplyRules) {
  struct Case {
    const char* what;
    FrameCallback cb;
    FrameCallback2 cb2;
    RecordCallback rec;
    uint8_t replyLength;  // after the call (the engine set 0 before it)
    uint8_t reply2;
  } cases[] = {
      {"frame callback: its reply length is reply[2]", OnFrameAck, nullptr, nullptr, 4, 4},
      {"callback 2 alone never answers", nullptr, OnFrame2, nullptr, 0, 5},
      {"frame callback then callback 2: length of the first", OnFrameAck, OnFrame2, nullptr, 4, 5},
      {"record callback: the 57-byte reply", nullptr, nullptr, OnRecord, 57, 57},
      {"record selector 0 suppresses the frame callback's reply", OnFrameAck, nullptr, OnRecordSilent, 0, 0},
      {"no callback: nothing", nullptr, nullptr, nullptr, 0, 0},
  };
  // A 24-byte request: first two bytes 0xDF 0xF2, selector 0x1234 at bytes 4 and 5 low byte first,
  // command 7, and payload 1 to 16 in bytes 7 to 22. The checksum byte is left 0.
  const uint8_t frame[24] = {0xDF, 0xF2, 24,   0xF0, 0x34, 0x12, 0x07, 1,  2,  3,  4,  5,
                             6,    7,    8,    9,    10,   11,   12,   13, 14, 15, 16, 0};
  for (const auto& c : cases) {
    EngineServiceLink link;
    link.frameCallback = c.cb;
    link.frameCallback2 = c.cb2;
    link.recordCallback = c.rec;
    // Every case gets the same context, which OnFrameAck checks.
    link.context = &Recorder::frameCalls;
    uint8_t replyLength = 0;
    uint8_t reply[256] = {};
    // Only a frame callback or a record callback sets replyLength. Callback 2 fills the buffer but
    // leaves the length 0, and a record callback that zeroes the selector leaves both at 0 even
    // when a frame callback is set.
    link.HandleFrame(frame, &replyLength, reply);
    EXPECT_EQ(replyLength, c.replyLength) << c.what;
    EXPECT_EQ(reply[2], c.reply2) << c.what;
  }
  // The 57-byte reply in detail.
  EngineServiceLink link;
  link.recordCallback = OnRecord;
  uint8_t replyLength = 0;
  uint8_t reply[256] = {};
  link.HandleFrame(frame, &replyLength, reply);
  EXPECT_EQ(Recorder::recordSelector, 0x1234);
  // Bytes 3 and 4 are the request's first two bytes swapped, bytes 5 and 6 the selector, and byte
  // 7 the callback's replyByte. reply[8..23] carry payload 1 to 16, reply[24..55] the 32 replyData
  // bytes, and reply[56] the sum of the first 56 bytes.
  const uint8_t head[] = {0x00, 0x00, 57, 0xF2, 0xDF, 0x34, 0x12, 0x5A, 1, 2, 3};
  EXPECT_EQ(0, std::memcmp(reply, head, sizeof head));
  EXPECT_EQ(reply[23], 16);
  EXPECT_EQ(reply[24], 0xA0);
  EXPECT_EQ(reply[55], 0xA0 + 31);
  EXPECT_EQ(reply[56], FrameSum(reply, 56));
}

// --- registration, keep-alive and Stop ---------------------------------------------------

int g_acks = 0;
void CountAndAck(void*, const uint8_t*, uint8_t* reply) {
  ++g_acks;
  const uint8_t ack[] = {0x00, 0x00, 0x04, 0x04};
  std::memcpy(reply, ack, 4);
}

TEST_F(InProcessEngine, RegisterMapsOnceAndNoCallbackRunsAfterStop) {
  g_acks = 0;
  EngineServiceLink link;
  // The first registration maps the address; a second Register on the same link fails until Stop
  // is called.
  ASSERT_TRUE(link.Register("", CountAndAck, 0x2999, MAP_KEEP_ALLOCATION, ini_));
  EXPECT_FALSE(link.Register("", CountAndAck, 0x2999, MAP_KEEP_ALLOCATION, ini_));  // Stop first
  uint8_t frame[12];
  BuildRequest12(frame, 0x2999, 0x0890, 1, 0);
  // The fake delivers the frame to the registered sink and collects the replies.
  auto replies = fake::DeliverFrame(*state_, frame);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (std::vector<uint8_t>{0, 0, 4, 4}));

  EngineServiceLink other;  // the address is taken
  // A second link cannot take an address another link holds, and it is left with no engine.
  EXPECT_FALSE(other.Register(nullptr, CountAndAck, 0x2999, 0, ini_));
  EXPECT_FALSE(other.Engine());

  link.Stop();
  EXPECT_FALSE(link.Engine());
  // After Stop no frame reaches the callback, so the count stays at the one delivery made before
  // it.
  EXPECT_TRUE(fake::DeliverFrame(*state_, frame).empty());
  EXPECT_EQ(g_acks, 1);
  // Stop frees the address, so the same link can register again.
  EXPECT_TRUE(link.Register("", CountAndAck, 0x2999, 0, ini_));  // again after Stop
}

// A link stopped while other threads deliver frames to it: a delivery either
// runs before Stop returns or not at all, and never reaches a stopped link.
// (Run under the sanitizers; the window is small, so it loops.)
struct StopRaceContext {
  std::atomic<bool> stopped{false};
  std::atomic<int> calls{0};
  std::atomic<int> late{0};
};

// Counts any call that lands after the test has marked the link stopped.
void CountUnlessStopped(void* context, const uint8_t*, uint8_t* reply) {
  auto* c = static_cast<StopRaceContext*>(context);
  if (c->stopped) ++c->late;
  ++c->calls;
  const uint8_t ack[] = {0x00, 0x00, 0x04, 0x04};
  std::memcpy(reply, ack, 4);
}

TEST_F(InProcessEngine, StoppingLinksWhileFramesAreDeliveredNeverCallsAStoppedLink) {
  uint8_t frame[12];
  BuildRequest12(frame, 0x2999, 0x0890, 1, 0);
  std::atomic<bool> done{false};
  std::vector<std::thread> deliverers;
  for (int i = 0; i < 3; ++i) {
    // Three threads deliver the same frame until done is set, so deliveries overlap each Stop.
    deliverers.emplace_back([&] {
      while (!done) fake::DeliverFrame(*state_, frame);
    });
  }
  int late = 0, calls = 0;
  for (int round = 0; round < 400; ++round) {
    StopRaceContext context;
    auto link = std::make_unique<EngineServiceLink>();
    link->context = &context;
    ASSERT_TRUE(link->Register("", CountUnlessStopped, 0x2999, MAP_KEEP_ALLOCATION, ini_));
    // Let a few deliveries start, then stop in the middle of them.
    for (int spin = 0; spin < 1000 && context.calls < 2; ++spin) std::this_thread::yield();
    link->Stop();
    // Set only after Stop returns, so any call that sees stopped came after Stop.
    context.stopped = true;
    // The context is a local of this round and dies at its end, so a delivery reaching the link
    // later would touch a destroyed object.
    link.reset();
    // Deliveries that took the sink before Stop end without calling anything.
    std::this_thread::yield();
    late += context.late;
    calls += context.calls;
  }
  done = true;
  for (auto& t : deliverers) t.join();
  EXPECT_EQ(late, 0);
  // At least one delivery must have landed; otherwise the loop never exercised Stop during a call.
  EXPECT_GT(calls, 0);
}

TEST_F(InProcessEngine, StartKeepAliveTwiceStartsOnePingerThatPingsEveryMinute) {
  // The pinger measures its minute on the overridable clock, so the test advances that clock
  // instead of waiting.
  ScopedClockOverride clock;
  EngineServiceLink link;
  // Without a registered engine there is nothing to ping.
  EXPECT_FALSE(link.StartKeepAlive());  // no engine
  ASSERT_TRUE(link.Register("", CountAndAck, 0x2999, 0, ini_));
  ASSERT_TRUE(link.StartKeepAlive());
  // The first ping goes out at once.
  ASSERT_TRUE(WaitFor([&] { return state_->pings == 1; }));
  EXPECT_TRUE(link.StartKeepAlive());
  EXPECT_TRUE(link.KeepAliveRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Still one ping after the second StartKeepAlive, so no second pinger was started.
  EXPECT_EQ(state_->pings, 1);  // a second pinger would have pinged at once
  ASSERT_TRUE(WaitFor([&] {
    // Each poll advances the clock by one keep-alive period until the next ping arrives.
    clock.AdvanceMs(EngineServiceLink::kKeepAliveMs);
    return state_->pings >= 2;
  }));
  link.Stop();
  EXPECT_FALSE(link.KeepAliveRunning());
  // A keep-alive ended by Stop reports 0.
  EXPECT_EQ(link.KeepAliveResult(), 0);
}

class LocalSocketEngine : public InProcessEngine {
 protected:
  // Registers the fake as a local server rather than in-process.
  uint32_t Context() const override { return CLSCTX_LOCAL_SERVER; }
};

TEST_F(LocalSocketEngine, StopReturnsPromptlyWhileAPingIsStuck) {
  EngineServiceLink link;
  ASSERT_TRUE(link.Register("", CountAndAck, 0x2999, 0, ini_));
  state_->stickPings = true;
  ASSERT_TRUE(link.StartKeepAlive());
  // Waits up to 5000 ms until the fake has a ping blocked inside the call.
  ASSERT_TRUE(state_->pingStuck.Wait(5000));
  auto start = std::chrono::steady_clock::now();
  link.Stop();
  // Stop must not wait for the stuck call and has to return within 2 s; the keep-alive then
  // reports 1.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(link.Engine());
  EXPECT_EQ(link.KeepAliveResult(), 1);
  // Released only after the checks, so the stuck call stayed blocked for the whole of Stop.
  state_->pingRelease.Set();  // the engine's side of the call may end now
}

TEST(ServiceLinkChild, KeepAliveEndsAfterTheEngineStopsAndTheLinkStaysRegistered) {
  testing_support::TempRunDir dir;
  ScopedClockOverride clock;
  testing_support::ChildProcess engine({kServer, "serve"});
  // The child prints a line starting with READY once it is serving.
  ASSERT_EQ(engine.ReadLine().rfind("READY", 0), 0u);
  EngineServiceLink link;
  ASSERT_TRUE(link.Register(nullptr, CountAndAck, 0x2999, 0, dir.Path() + "/Vantoris.ini"));
  ASSERT_TRUE(link.StartKeepAlive());
  // The child delivers a frame to address 0x2999 and reports how many replies it collected.
  engine.Send("deliver 2999");
  EXPECT_EQ(engine.ReadLine(), "REPLIES 1");
  engine.Kill();
  // After the kill the next ping fails; the clock is advanced on each poll so that pings keep
  // being attempted.
  ASSERT_TRUE(WaitFor([&] {
    clock.AdvanceMs(EngineServiceLink::kKeepAliveMs);
    return !link.KeepAliveRunning();
  }));
  EXPECT_EQ(link.KeepAliveResult(), 1);
  // The failed keep-alive leaves the engine pointer in place; only Stop clears it, while a direct
  // Ping now fails.
  EXPECT_TRUE(link.Engine());  // until Stop
  EXPECT_FALSE(link.Ping());
  link.Stop();
  FlushRpc();
}

}  // namespace
