// Distribution while sinks take their time: no sink is called with the
// client-list lock held, so a sink that never returns, or a client that stops
// reading, holds up nobody else; sinks still run one at a time in client order,
// a mapping removed during its sink's call goes once the call has returned,
// and a sink in another process that stalls past the deadline is disconnected.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <future>
#include <thread>

#include "com_server_fixture.h"
#include "engine/server/com_server_state.h"
#include "engineclient/engine_service_link.h"
#include "engine/link/frame_distribution.h"
#include "platform/com/rpc_connection.h"
#include "platform/time/clock.h"
#include "tests/fixtures/stalled_client/stalled_client.h"
#include "tests/platform/fake_clock_waits.h"
#include "tests/platform/com/wait_for.h"

namespace {

using engine_test::ComServerTest;
using TestSinkHandler = engine_test::TestSink::Handler;
using platform::ComPtr;
using platform::HRESULT;
using platform::IEngineLink;
using platform::IEngineSink;
using testing_support::WaitFor;

constexpr HRESULT kOk = platform::S_OK;
constexpr uint32_t kShared = platform::MAP_SHARED;
const std::vector<uint8_t> kRecord{0x29, 0x99, 0x05, 0xD0, 0x97};
const std::vector<uint8_t> kStatus{0xDF, 0x01, 0x05, 0x11, 0xF6};

constexpr char kDidNotAnswer[] = "] t[Client has been kicked out: its sink did not answer in time]";

// The lines of a client in another process on this PC kicked out of 0x2999,
// for a sink that did not answer in time unless the line's end says otherwise.
size_t KickedOut(const std::vector<std::string>& log, const std::string& end = kDidNotAnswer) {
    size_t n = 0;
    for (const std::string& line : log) {
        n += line.starts_with("*-ComServer address[2999] peer[local uid[") && line.ends_with(end);
    }
    return n;
}

bool Pending(std::future<HRESULT>& f, int ms = 100) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::timeout;
}

// Sinks that note when they are inside a call: no two calls ever overlap.
struct OverlapWatch {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> calls{0};
    TestSinkHandler Handler() {
        return [this](const uint8_t*, uint8_t*, uint8_t*) {
            if (inside.fetch_add(1) != 0) ++overlaps;
            // Long enough for another thread's call to begin meanwhile.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            ++calls;
            inside.fetch_sub(1);
            return platform::S_OK;
        };
    }
};

TEST_F(ComServerTest, NoTwoSinkCallsOverlapUnderFastFrames) {
    ASSERT_TRUE(server.Start(port, {}));
    OverlapWatch watch;
    std::vector<ComPtr<IEngineLink>> clients;
    for (uint32_t address : {0x2999u, 0x2999u, 0xDF01u, 0x2999u}) {
        clients.push_back(NewClient());
        ASSERT_EQ(clients.back()->MapAddress(address, kShared, Sink("s", watch.Handler()).Get()), kOk);
    }
    // The serial port's frames on the ComServer thread, and another port's
    // (the kernel driver's read thread) at the same time, while clients map
    // and unmap.
    constexpr int kFrames = 300;
    std::thread serial([&] {
        for (int i = 0; i < kFrames; ++i) port.Receive(i % 3 ? kRecord : kStatus);
    });
    std::thread driver([&] {
        for (int i = 0; i < kFrames; ++i) Distribute(kRecord);
    });
    std::thread mapping([&] {
        for (int i = 0; i < 100; ++i) {
            auto c = NewClient();
            c->MapAddress(0x2999, kShared, Sink("brief", watch.Handler()).Get());
        }
    });
    serial.join();
    driver.join();
    mapping.join();
    ASSERT_TRUE(WaitFor([&] { return !engine::FrameReceivedEvent().IsSet(); }, 20000));
    EXPECT_EQ(watch.overlaps.load(), 0);
    EXPECT_GE(watch.calls.load(), kFrames * 3);
}

TEST_F(ComServerTest, FramesReachEverySinkInArrivalAndClientOrder) {
    ASSERT_TRUE(server.Start(port, {}));
    platform::Event release(true);
    auto a = NewClient();
    auto b = NewClient();
    // The first sink holds the first frame while the others queue behind it.
    ASSERT_EQ(a->MapAddress(0x2999, kShared, Sink("a", [&](const uint8_t* f, uint8_t*, uint8_t*) {
                                  if (f[3] == 0x01) release.Wait(10000);
                                  return platform::S_OK;
                              }).Get()),
              kOk);
    ASSERT_EQ(b->MapAddress(0x2999, kShared, Sink("b").Get()), kOk);
    for (uint8_t i = 1; i <= 3; ++i) port.Receive({0x29, 0x99, 0x05, i, static_cast<uint8_t>(0xC7 + i)});
    release.Set();
    ASSERT_TRUE(WaitFor([&] { return SinkCalls().size() == 6; }));
    EXPECT_EQ(SinkCalls(), (std::vector<std::string>{"a 29 99 05 01 C8", "b 29 99 05 01 C8", "a 29 99 05 02 C9",
                                                     "b 29 99 05 02 C9", "a 29 99 05 03 CA", "b 29 99 05 03 CA"}));
}

// Removing a mapping while its sink works: MapAddress(0), a re-map and the
// client's release each return once the call has returned, and the sink is
// not called again after.
struct RemovalCase {
    const char* name;
    std::function<HRESULT(ComPtr<IEngineLink>&, IEngineSink* other)> remove;
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class MappingRemovalTest : public ComServerTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(MappingRemovalTest, ReturnsAfterTheSinksCallAndTheSinkIsNotCalledAgain) {
    ASSERT_TRUE(server.Start(port, {}));
    platform::Event entered(true), release(true);
    std::atomic<bool> inCall{false};
    auto client = NewClient();
    ASSERT_EQ(client->MapAddress(0x2999, platform::MAP_KEEP_ALLOCATION,
                                 Sink("slow", [&](const uint8_t*, uint8_t*, uint8_t*) {
                                     inCall = true;
                                     entered.Set();
                                     release.Wait(10000);
                                     inCall = false;
                                     return platform::S_OK;
                                 }).Get()),
              kOk);
    port.Receive(kRecord);
    ASSERT_TRUE(entered.Wait(5000));
    ComPtr<IEngineSink> other = Sink("other");
    auto removed = std::async(std::launch::async, [&] {
        const HRESULT hr = GetParam().remove(client, other.Get());
        EXPECT_FALSE(inCall.load()) << "returned while the sink was still in its call";
        return hr;
    });
    EXPECT_TRUE(Pending(removed));
    // Meanwhile the server serves everybody else.
    auto bystander = NewClient();
    EXPECT_EQ(bystander->MapAddress(0x3000, 0, Sink("bystander").Get()), kOk);
    platform::ModuleStatusWords words{};
    EXPECT_EQ(bystander->GetModuleStatus(0x3000, &words), kOk);
    release.Set();
    EXPECT_EQ(removed.get(), kOk);
    port.Receive(kRecord);
    ASSERT_TRUE(WaitFor([&] { return !engine::FrameReceivedEvent().IsSet(); }));
    EXPECT_EQ(SinkCalls(), (std::vector<std::string>{"slow 29 99 05 D0 97"}));
}

INSTANTIATE_TEST_SUITE_P(
    Removals, MappingRemovalTest,
    ::testing::Values(RemovalCase{"MapAddressZero",
                                  [](ComPtr<IEngineLink>& c, IEngineSink*) { return c->MapAddress(0, 0, nullptr); }},
                      RemovalCase{"AnotherAddress",
                                  [](ComPtr<IEngineLink>& c, IEngineSink* s) { return c->MapAddress(0x3001, 0, s); }},
                      RemovalCase{"Release",
                                  [](ComPtr<IEngineLink>& c, IEngineSink*) {
                                      c = nullptr;
                                      return platform::S_OK;
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComServerTest, ASinkMayRemoveItsOwnMappingFromInsideItsCall) {
    ASSERT_TRUE(server.Start(port, {}));
    ComPtr<IEngineLink> client = NewClient();
    ASSERT_EQ(client->MapAddress(0x2999, 0, Sink("self", [&](const uint8_t*, uint8_t*, uint8_t*) {
                                     EXPECT_EQ(client->MapAddress(0, 0, nullptr), kOk);
                                     return platform::S_OK;
                                 }).Get()),
              kOk);
    Distribute(kRecord);
    Distribute(kRecord);
    EXPECT_EQ(SinkCalls(), (std::vector<std::string>{"self 29 99 05 D0 97"}));
    EXPECT_EQ(server.GetMappedAddressCount(), 0u);
}

// An in-process sink has no deadline: its database work delays the reply as
// long as it takes, and the reply still goes out.
TEST_F(ComServerTest, AnInProcessSinkSlowerThanThePeerDeadlineIsWaitedForAndAnswers) {
    platform::ScopedClockOverride clock(1000);
    ASSERT_TRUE(server.Start(port, {}));
    platform::Event entered(true), release(true);
    auto client = NewClient();
    ASSERT_EQ(client->MapAddress(0x2999, platform::MAP_KEEP_ALLOCATION,
                                 Sink("slow", [&](const uint8_t*, uint8_t* replyLength, uint8_t* reply) {
                                     entered.Set();
                                     release.Wait(10000);
                                     const uint8_t ack[] = {0x00, 0x00, 0x04, 0x04};
                                     std::memcpy(reply, ack, sizeof ack);
                                     *replyLength = 4;
                                     return platform::S_OK;
                                 }).Get()),
              kOk);
    port.Receive(kRecord);
    ASSERT_TRUE(entered.Wait(5000));
    clock.AdvanceMs(3 * platform::kPeerDeadlineMs);
    release.Set();
    ASSERT_TRUE(WaitFor([&] { return port.Calls().size() == 2; }));
    EXPECT_EQ(port.Calls(), (std::vector<std::string>{"keep on", "transact 00 00 04 04"}));
    for (const std::string& line : LogTexts()) EXPECT_EQ(line.find("kicked out"), std::string::npos) << line;
    platform::ModuleStatusWords words{};
    EXPECT_EQ(client->GetModuleStatus(0x2999, &words), kOk);
}

// A client in another process (a proxy over the local socket) whose sink
// never returns: meanwhile new clients connect and everything is answered;
// at the deadline the engine gives up on it, logs it, disconnects it and
// calls the next sink of the frame.
TEST_F(ComServerTest, ASinkInAnotherProcessThatNeverReturnsHoldsUpNobodyAndIsKickedOutAtTheDeadline) {
    platform::ScopedClockOverride clock(1000);
    ASSERT_TRUE(server.Start(port, {}));
    ComPtr<platform::IClassFactory> remote = RemoteFactory();
    ASSERT_TRUE(remote);
    ComPtr<IEngineLink> stuck;
    ASSERT_EQ(remote->CreateInstance(nullptr, IEngineLink::kIID, stuck.ReceiveVoid()), kOk);
    // The sink's call outlives the test's wait for it: its events are its own.
    auto entered = std::make_shared<platform::Event>(true);
    auto release = std::make_shared<platform::Event>(true);
    ASSERT_EQ(stuck->MapAddress(0x2999, kShared | platform::MAP_KEEP_ALLOCATION,
                                Sink("stuck", [entered, release](const uint8_t*, uint8_t*, uint8_t*) {
                                    entered->Set();
                                    release->Wait(30000);
                                    return platform::S_OK;
                                }).Get()),
              kOk);
    auto healthy = NewClient();
    ASSERT_EQ(healthy->MapAddress(0x2999, kShared, Sink("healthy").Get()), kOk);
    port.Receive(kRecord);
    ASSERT_TRUE(entered->Wait(5000));

    // While it is stuck: a new client in this process and one in another,
    // a mapping, the module list and the status.
    auto newcomer = NewClient();
    EXPECT_EQ(newcomer->MapAddress(0x3000, 0, Sink("newcomer").Get()), kOk);
    ComPtr<IEngineLink> remoteNewcomer;
    EXPECT_EQ(remote->CreateInstance(nullptr, IEngineLink::kIID, remoteNewcomer.ReceiveVoid()), kOk);
    std::vector<platform::ModuleListEntry> entries(platform::kModuleListCapacity);
    uint32_t count = 0;
    EXPECT_EQ(remoteNewcomer->ListModules(0, &count, entries.data()), kOk);
    platform::ModuleStatusWords words{};
    EXPECT_EQ(newcomer->GetModuleStatus(0x3000, &words), kOk);
    EXPECT_EQ(SinkCalls(), (std::vector<std::string>{"stuck 29 99 05 D0 97"}));

    clock.AdvanceMs(platform::kPeerDeadlineMs - 1);
    EXPECT_FALSE(WaitFor([&] { return SinkCalls().size() > 1; }, 100));
    clock.AdvanceMs(1);
    ASSERT_TRUE(WaitFor([&] { return SinkCalls().size() == 2; }));
    EXPECT_EQ(SinkCalls()[1], "healthy 29 99 05 D0 97");
    ASSERT_TRUE(WaitFor([&] { return stuck->GetModuleStatus(0x3000, &words) == platform::RPC_E_DISCONNECTED; }));
    // The peer is its connection: its other object went with it.
    EXPECT_EQ(remoteNewcomer->GetModuleStatus(0x3000, &words), platform::RPC_E_DISCONNECTED);
    EXPECT_EQ(KickedOut(LogTexts()), 1u) << ::testing::PrintToString(LogTexts());
    // No reply went and keep-allocation is off again.
    EXPECT_EQ(port.Calls(), (std::vector<std::string>{"keep on", "keep off"}));
    release->Set();
    platform::FlushRpc();
}

// A peer at fault: its sink stalls past the deadline, or answers at once with
// a frame to a module address. Its connection holds three client objects: two
// map 0x2999 (the first with keep-allocation), one polls. The peer is kicked
// out with one line: no reply of it goes, its other mapping is not called,
// all its objects go; this program (this process, on a new connection) may
// map no address for a minute, told once, while every other call is served
// and a client inside the engine is not touched. A client of the same
// program on another connection keeps the mapping it had, refused re-map or not.
struct PeerFaultCase {
    const char* name;
    bool stalls;  // else it replies to 0x1000 at once
    const char* lineEnd;
};

void PrintTo(const PeerFaultCase& c, std::ostream* os) { *os << c.name; }

class PeerFaultTest : public ComServerTest, public ::testing::WithParamInterface<PeerFaultCase> {};

TEST_P(PeerFaultTest, ThePeerIsKickedOutWholeAndRefusedMappingsForAMinute) {
    const PeerFaultCase& c = GetParam();
    platform::ScopedClockOverride clock(1000);
    ASSERT_TRUE(server.Start(port, {}));
    ComPtr<platform::IClassFactory> remote = RemoteFactory();
    ASSERT_TRUE(remote);
    ComPtr<IEngineLink> first, second, poller;
    for (ComPtr<IEngineLink>* link : {&first, &second, &poller})
        ASSERT_EQ(remote->CreateInstance(nullptr, IEngineLink::kIID, link->ReceiveVoid()), kOk);
    ComPtr<platform::IClassFactory> elsewhere = RemoteFactory();
    ASSERT_TRUE(elsewhere);
    ComPtr<IEngineLink> earlier;
    ASSERT_EQ(elsewhere->CreateInstance(nullptr, IEngineLink::kIID, earlier.ReceiveVoid()), kOk);
    ASSERT_EQ(earlier->MapAddress(0x3005, 0, Sink("earlier").Get()), kOk);
    // The sinks run on the connection's call threads: what they use is their own.
    auto entered = std::make_shared<platform::Event>(true);
    auto release = std::make_shared<platform::Event>(true);
    const bool stalls = c.stalls;
    const TestSinkHandler faulty = [entered, release, stalls](const uint8_t*, uint8_t* replyLength, uint8_t* reply) {
        entered->Set();
        if (stalls) {
            release->Wait(30000);
            return platform::S_OK;
        }
        const uint8_t toModule[] = {0x10, 0x00, 0x06, 0x01, 0x02, 0x19};
        std::memcpy(reply, toModule, sizeof toModule);
        *replyLength = sizeof toModule;
        return platform::S_OK;
    };
    ASSERT_EQ(first->MapAddress(0x2999, kShared | platform::MAP_KEEP_ALLOCATION, Sink("first", faulty).Get()), kOk);
    ASSERT_EQ(second->MapAddress(0x2999, kShared, Sink("second", faulty).Get()), kOk);
    auto healthy = NewClient();
    ASSERT_EQ(healthy->MapAddress(0x2999, kShared, Sink("healthy").Get()), kOk);

    port.Receive(kRecord);
    ASSERT_TRUE(entered->Wait(5000));
    if (c.stalls) clock.AdvanceMs(platform::kPeerDeadlineMs);
    ASSERT_TRUE(WaitFor([&] { return !engine::FrameReceivedEvent().IsSet(); }));
    EXPECT_EQ(SinkCalls(), (std::vector<std::string>{"first 29 99 05 D0 97", "healthy 29 99 05 D0 97"}));
    EXPECT_EQ(KickedOut(LogTexts(), c.lineEnd), 1u) << ::testing::PrintToString(LogTexts());
    EXPECT_EQ(port.Calls(), (std::vector<std::string>{"keep on", "keep off"}));
    platform::ModuleStatusWords words{};
    EXPECT_TRUE(WaitFor([&] { return poller->GetModuleStatus(0x2999, &words) == platform::RPC_E_DISCONNECTED; }));
    EXPECT_EQ(server.GetMappedAddressCount(), 2u);
    EXPECT_TRUE(WaitFor([&] { return server.GetClientObjectCount() == 2; }));

    // Back on a new connection: served, but refused a mapping, told once.
    ComPtr<platform::IClassFactory> again = RemoteFactory();
    ASSERT_TRUE(again);
    ComPtr<IEngineLink> back;
    ASSERT_EQ(again->CreateInstance(nullptr, IEngineLink::kIID, back.ReceiveVoid()), kOk);
    std::vector<platform::ModuleListEntry> entries(platform::kModuleListCapacity);
    uint32_t count = 0;
    EXPECT_EQ(back->ListModules(0, &count, entries.data()), kOk);
    EXPECT_EQ(back->GetModuleStatus(0x2999, &words), kOk);
    EXPECT_EQ(back->MapAddress(0x2999, kShared, Sink("back").Get()), platform::E_UNEXPECTED);
    EXPECT_EQ(back->MapAddress(0x3001, 0, Sink("back").Get()), platform::E_UNEXPECTED);
    const auto refusals = [&] {
        std::vector<std::string> log = LogTexts();
        return std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.starts_with("*-ComServer address[") && line.find("] peer[local uid[") != std::string::npos &&
                   line.ends_with("] t[Client has been refused to map the address: its program was kicked out "
                                  "less than a minute ago]");
        });
    };
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(NewClient()->MapAddress(0x3002, 0, Sink("inside").Get()), kOk);
    port.Receive(kRecord);
    ASSERT_TRUE(WaitFor([&] { return SinkCalls().size() == 3; }));
    EXPECT_FALSE(WaitFor([&] { return SinkCalls().size() > 3; }, 100));
    EXPECT_EQ(SinkCalls().back(), "healthy 29 99 05 D0 97");
    // Refused a re-map, the other connection's client keeps its mapping.
    EXPECT_EQ(earlier->MapAddress(0x3006, 0, Sink("earlier again").Get()), platform::E_UNEXPECTED);
    port.Receive({0x30, 0x05, 0x05, 0x11, 0x4B});
    // Its answer in before the clock moves on, or it would be late.
    ASSERT_TRUE(WaitFor([&] { return !engine::FrameReceivedEvent().IsSet(); }));
    ASSERT_TRUE(WaitFor([&] { return SinkCalls().size() == 4; }));
    EXPECT_EQ(SinkCalls().back(), "earlier 30 05 05 11 4B");
    EXPECT_EQ(server.GetMappedAddressCount(), 2u);

    clock.AdvanceMs(engine::kKickedOutRefusalMs - 1);
    EXPECT_EQ(back->MapAddress(0x3001, 0, Sink("back").Get()), platform::E_UNEXPECTED);
    clock.AdvanceMs(1);
    EXPECT_EQ(back->MapAddress(0x3001, 0, Sink("back").Get()), kOk);
    EXPECT_EQ(refusals(), 1);
    release->Set();
    platform::FlushRpc();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PeerFaultTest,
    ::testing::Values(PeerFaultCase{"SinkStalls", true, kDidNotAnswer},
                      PeerFaultCase{"SinkRepliesToAModule", false,
                                    "] to[1000] t[Client has been kicked out: its sink replied to a module address]"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a client in another process that stops reading ------------------------------

// A client in another process that maps 0x2999 shared, then asks for more
// than it ever reads.
std::unique_ptr<testing_support::StalledClient> SilentClient() {
    platform::HRESULT hr = platform::S_OK;
    return std::make_unique<testing_support::StalledClient>(
        platform::rpc::ConnectUnix(platform::LocalServerSocketPath(platform::CLSID_Engine), &hr));
}

// Has the client ask for more than it reads, until a write to it waits for room.
void StopReading(testing_support::StalledClient& client) {
    ASSERT_TRUE(client.AskWithoutReading(20000));
    ASSERT_TRUE(WaitFor([] { return platform::rpc::WritesWaitingForRoom() > 0; }, 20000));
}

TEST_F(ComServerTest, AClientThatStopsReadingHoldsUpNobodyAndIsClosedAtTheDeadline) {
    platform::ScopedClockOverride clock(1000);
    ASSERT_TRUE(server.Start(port, {}));
    auto silent = SilentClient();
    ASSERT_TRUE(silent->Map(0x2999, kShared));
    auto healthy = NewClient();
    ASSERT_EQ(healthy->MapAddress(0x2999, kShared, Sink("healthy").Get()), kOk);
    ASSERT_NO_FATAL_FAILURE(StopReading(*silent));
    port.Receive(kRecord);
    // Distribution's call to it is under way, with its deadline.
    ASSERT_EQ(platform::test::WaitingUntil("ComServer Thread"), 1000 + platform::kPeerDeadlineMs);
    // Distribution waits to write the frame to it; everybody else is served.
    auto newcomer = NewClient();
    EXPECT_EQ(newcomer->MapAddress(0x3000, 0, Sink("newcomer").Get()), kOk);
    platform::ModuleStatusWords words{};
    EXPECT_EQ(newcomer->GetModuleStatus(0x3000, &words), kOk);
    EXPECT_TRUE(SinkCalls().empty());

    clock.AdvanceMs(platform::kPeerDeadlineMs);
    ASSERT_TRUE(WaitFor([&] { return SinkCalls().size() == 1; }));
    EXPECT_EQ(SinkCalls()[0], "healthy 29 99 05 D0 97");
    EXPECT_EQ(KickedOut(LogTexts()), 1u) << ::testing::PrintToString(LogTexts());
    EXPECT_TRUE(WaitFor([&] { return server.GetClientObjectCount() == 2; }));  // the silent one has gone
    platform::FlushRpc();
}

// What lets go of a client that has stopped reading never waits for it: the
// idle kick-out of its object (its sink's release goes to the RPC's reaper) and
// the stop (its connection closed first). The clock stands still, so the
// client's write deadline never comes.
TEST_F(ComServerTest, TheIdleKickOutOfAClientThatStoppedReadingHoldsUpNoFrame) {
    platform::ScopedClockOverride clock(1000);
    engine::ComServerSettings settings;
    settings.kickOutIdleClients = true;
    settings.idleTimeoutMs = 400;
    settings.checkIntervalMs = 50;
    ASSERT_TRUE(server.Start(port, settings));
    auto silent = SilentClient();
    ASSERT_TRUE(silent->Map(0x2999, kShared));
    auto healthy = NewClient();
    ASSERT_EQ(healthy->MapAddress(0x2999, kShared, Sink("healthy").Get()), kOk);
    ASSERT_NO_FATAL_FAILURE(StopReading(*silent));
    ASSERT_NE(platform::test::WaitingUntil("ComServer Thread"), -1);
    // Both are idle; the one inside the engine is not affected.
    clock.AdvanceMs(500);
    const auto kickedOut = [&] {
        const std::vector<std::string> log = LogTexts();
        return std::count(log.begin(), log.end(),
                          "c-ComServer addresslist[ [2999] ] t[Client has been kicked out due to timeout]");
    };
    ASSERT_TRUE(WaitFor([&] { return kickedOut() == 2; }));
    port.Receive(kRecord);
    ASSERT_TRUE(WaitFor([&] { return SinkCalls().size() == 1; }));
    EXPECT_EQ(SinkCalls()[0], "healthy 29 99 05 D0 97");
    EXPECT_EQ(server.GetMappedAddressCount(), 1u);
    clock.AdvanceMs(platform::kPeerDeadlineMs);
    platform::FlushRpc();
}

TEST_F(ComServerTest, TheStopReturnsWithAClientThatStoppedReading) {
    platform::ScopedClockOverride clock(1000);
    ASSERT_TRUE(server.Start(port, {}));
    auto silent = SilentClient();
    ASSERT_TRUE(silent->Map(0x2999, kShared));
    ASSERT_NO_FATAL_FAILURE(StopReading(*silent));
    auto stopped = std::async(std::launch::async, [this] { server.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    clock.AdvanceMs(platform::kPeerDeadlineMs);  // lets a stop that waited for the client end
    stopped.wait();
    // The connection's worker lets the client's object go after the stop, not during it.
    EXPECT_TRUE(WaitFor([&] { return server.GetMappedAddressCount() == 0; }));
    platform::FlushRpc();
}

// --- the engine's service link on the real server ----------------------------------

struct StopRace {
    std::atomic<bool> stopped{false};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
};

void CountUnlessStopped(void* context, const uint8_t*, uint8_t* reply) {
    auto* race = static_cast<StopRace*>(context);
    if (race->stopped) ++race->late;
    ++race->calls;
    const uint8_t ack[] = {0x00, 0x00, 0x04, 0x04};
    std::memcpy(reply, ack, sizeof ack);
}

// A plug-in's link stopped while the ComServer thread delivers frames to it:
// once Stop has returned its callback neither runs nor is called.
TEST_F(ComServerTest, AStoppedServiceLinksCallbackIsNeverCalledAfterStopReturns) {
    engine::ComServerSettings settings;
    settings.classContext = platform::CLSCTX_INPROC_SERVER;
    ASSERT_TRUE(server.Start(port, settings));
    const std::string ini = dir.File("Vantoris.ini");
    std::atomic<bool> done{false};
    std::thread frames([&] {
        while (!done) {
            // One frame waiting at a time, as a module's pace allows.
            if (!engine::FrameReceivedEvent().IsSet()) port.Receive(kRecord);
            std::this_thread::yield();
        }
    });
    int late = 0, calls = 0;
    for (int round = 0; round < 200; ++round) {
        StopRace race;
        auto link = std::make_unique<EngineServiceLink>();
        link->context = &race;
        ASSERT_TRUE(link->Register("", CountUnlessStopped, 0x2999, platform::MAP_KEEP_ALLOCATION, ini));
        for (int spin = 0; spin < 1000 && race.calls < 2; ++spin) std::this_thread::yield();
        link->Stop();
        race.stopped = true;
        link.reset();
        late += race.late;
        calls += race.calls;
    }
    done = true;
    frames.join();
    EXPECT_EQ(late, 0);
    EXPECT_GT(calls, 0);
}

}  // namespace
