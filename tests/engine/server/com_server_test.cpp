/*
 * Drives CComServer through the ComServerTest fixture. Clients come from the server's class
 * factory or, for another process, through a proxy over the local socket, and TestSink objects
 * record each frame as "name hex" and run a per-test handler. Parameterized suites cover the
 * address-mapping rules, when a sink's reply reaches the fake port, what a stop logs about an
 * unsent reply, and when a kept reply answers a resend. Single tests cover distribution order and
 * re-entrancy, Transact, module status and properties, the class factory, and remote clients being
 * kicked out or disconnected. Distribute calls DistributeFrame on the test thread, while
 * port.Receive goes through the server's own thread.
 */
#include "engine/server/com_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "com_server_fixture.h"
#include "engine/server/com_server_state.h"
#include "platform/com/task_memory.h"
#include "tests/platform/com/null_out_pointers.h"

namespace {

using engine::CComServer;
using engine_test::ComServerTest;
using engine_test::FakePort;
using engine_test::TestSink;
using platform::ComPtr;
using platform::HRESULT;
using platform::IEngineLink;
using platform::IEngineSink;

// One MapAddress call of a mapping-rule case.
struct MapStep {
    // Index into the test's three clients, 0 to 2.
    int client;
    uint32_t address;
    // Raw MapAddress flags; the cases use only 0 or kShared.
    uint32_t flags;
    // When false, MapAddress gets a null sink, which NoSinkOnlyRemoves shows drops the client's
    // mapping.
    bool withSink;
    HRESULT expected;
};
struct MapCase {
    const char* name;
    std::vector<MapStep> steps;
    // The mapping count after all steps; two clients on one address count twice, as in
    // SharedNextToExclusive.
    size_t mappedAfter;
};

class MappingRuleTest : public ComServerTest, public ::testing::WithParamInterface<MapCase> {};

// Three clients exist in every case, so the client count is 3 however the steps went, and all
// mappings share one sink.
TEST_P(MappingRuleTest, Maps) {
    std::vector<ComPtr<IEngineLink>> clients{NewClient(), NewClient(), NewClient()};
    ComPtr<IEngineSink> sink = Sink("s");
    for (const MapStep& s : GetParam().steps) {
        EXPECT_EQ(clients[static_cast<size_t>(s.client)]->MapAddress(s.address, s.flags, s.withSink ? sink.Get() : nullptr),
                  s.expected);
    }
    EXPECT_EQ(server.GetMappedAddressCount(), GetParam().mappedAfter);
    EXPECT_EQ(server.GetClientObjectCount(), 3u);
}

constexpr uint32_t kShared = platform::MAP_SHARED;
constexpr HRESULT kOk = platform::S_OK;
// A refused mapping is answered with E_UNEXPECTED.
constexpr HRESULT kRefused = platform::E_UNEXPECTED;

// In RefusedClientLosesItsOldMapping, client 1's refused move to 0x2999 also drops its 0x3000
// mapping, so client 2 gets 0x3000 exclusively and the count ends at 2. In AddressZeroOnlyRemoves,
// address 0 removes client 0's mapping even with a sink given, so client 1 may then map 0x2999
// exclusively.
INSTANTIATE_TEST_SUITE_P(
    Rules, MappingRuleTest,
    ::testing::Values(
        MapCase{"ExclusiveBlocksExclusive", {{0, 0x2999, 0, true, kOk}, {1, 0x2999, 0, true, kRefused}}, 1},
        MapCase{"SharedNextToExclusive", {{0, 0x2999, 0, true, kOk}, {1, 0x2999, kShared, true, kOk}}, 2},
        MapCase{"ExclusiveNextToShared", {{0, 0x2999, kShared, true, kOk}, {1, 0x2999, 0, true, kOk}}, 2},
        MapCase{"SecondExclusiveAmongShared",
                {{0, 0x2999, kShared, true, kOk}, {1, 0x2999, 0, true, kOk}, {2, 0x2999, 0, true, kRefused}},
                2},
        MapCase{"SelfRemapIsNotRefused", {{0, 0x2999, 0, true, kOk}, {0, 0x2999, 0, true, kOk}}, 1},
        MapCase{"RefusedClientLosesItsOldMapping",
                {{0, 0x2999, 0, true, kOk}, {1, 0x3000, 0, true, kOk}, {1, 0x2999, 0, true, kRefused},
                 {2, 0x3000, 0, true, kOk}},
                2},
        MapCase{"AddressZeroOnlyRemoves", {{0, 0x2999, 0, true, kOk}, {0, 0, 0, true, kOk}, {1, 0x2999, 0, true, kOk}}, 1},
        MapCase{"NoSinkOnlyRemoves", {{0, 0x2999, 0, true, kOk}, {0, 0x2999, 0, false, kOk}}, 0},
        MapCase{"DifferentAddresses", {{0, 0x2999, 0, true, kOk}, {1, 0xDF01, 0, true, kOk}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// One mapping and one refusal give exactly two log lines; the mapping line's handle value varies,
// so that line is checked only by its prefix and text.
TEST_F(ComServerTest, RefusalAndMappingAreLogged) {
    auto a = NewClient();
    auto b = NewClient();
    ComPtr<IEngineSink> sink = Sink("s");
    ASSERT_EQ(a->MapAddress(0x2999, 1, sink.Get()), kOk);
    ASSERT_EQ(b->MapAddress(0x2999, 0, sink.Get()), kRefused);
    std::vector<std::string> log = LogTexts();
    ASSERT_EQ(log.size(), 2u);
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(log[0].rfind("c-ComServer: address[2999] aFlags[00000001] handle[", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("] t[Client has been mapped]"), std::string::npos);
    EXPECT_EQ(log[1], "c-*ComServer address[2999] t[Client has been refused to map the address. Address already in use.]");
}

TEST_F(ComServerTest, ReleasingAClientRemovesItAndItsMapping) {
    auto a = NewClient();
    ASSERT_EQ(a->MapAddress(0x2999, 0, Sink("s").Get()), kOk);
    EXPECT_EQ(server.GetClientObjectCount(), 1u);
    // Dropping the last reference removes the client and its mapping at once, so a new client may
    // then take 0x2999 exclusively.
    a = nullptr;
    EXPECT_EQ(server.GetClientObjectCount(), 0u);
    EXPECT_EQ(server.GetMappedAddressCount(), 0u);
    EXPECT_EQ(NewClient()->MapAddress(0x2999, 0, Sink("t").Get()), kOk);
}

// Begins with address 0x2999, where the sinks are mapped, and its byte 2 (0x08) equals its 8-byte
// size.
const std::vector<uint8_t> kPinRequest{0x29, 0x99, 0x08, 0xF0, 0x90, 0x08, 0x0B, 0x00};

// A sink answering with `length` in the reply-length argument, `byte2` as
// reply byte 2 and `to` as the reply's address.
TestSink::Handler Replying(uint8_t length, uint8_t byte2, HRESULT hr = platform::S_OK, uint16_t to = 0) {
    // Writes the reply address big-endian, then byte 2, then fills bytes 3 up to byte2 - 1 (at
    // most up to index 7) with their own index; Replying(8, 8) gives 00 00 08 03 04 05 06 07, the
    // bytes in kReply.
    return [=](const uint8_t*, uint8_t* replyLength, uint8_t* reply) {
        reply[0] = static_cast<uint8_t>(to >> 8);
        reply[1] = static_cast<uint8_t>(to);
        reply[2] = byte2;
        for (uint8_t i = 3; i < byte2 && i < 8; ++i) reply[i] = i;
        *replyLength = length;
        return hr;
    };
}

struct ReplyCase {
    const char* name;
    uint32_t flags;
    // The value the sink writes to the reply-length argument.
    uint8_t length;
    uint8_t byte2;
    // The sink's return value; E_FAIL stops the reply even when length and byte 2 match.
    HRESULT hr;
    // The port lines expected, in order.
    std::vector<std::string> portCalls;
    // The reply address: 0 is the PC, and 0x1000 is a module.
    uint16_t to = 0;
};

class DistributionReplyTest : public ComServerTest, public ::testing::WithParamInterface<ReplyCase> {};

// The sink sees the frame once in every case, and only the port's lines differ.
TEST_P(DistributionReplyTest, ReplySentOnlyWhenItsLengthEqualsByte2) {
    ASSERT_TRUE(server.Start(port, {}));
    auto client = NewClient();
    const ReplyCase& c = GetParam();
    ASSERT_EQ(client->MapAddress(0x2999, c.flags, Sink("s", Replying(c.length, c.byte2, c.hr, c.to)).Get()), kOk);
    Distribute(kPinRequest);
    EXPECT_EQ(sinkCalls, (std::vector<std::string>{"s 29 99 08 F0 90 08 0B 00"}));
    EXPECT_EQ(port.Calls(), c.portCalls);
}

// The port's record of the Replying(8, 8) reply sent to address 0.
const std::string kReply = "transact 00 00 08 03 04 05 06 07";
// With keep-allocation, the port gets "keep on" before the sink runs and "keep off" when no reply
// goes. A reply whose length disagrees with byte 2, a failed sink, or a reply to a module sends
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Replies, DistributionReplyTest,
    ::testing::Values(ReplyCase{"Sent", 0, 8, 8, kOk, {kReply}},
                      ReplyCase{"LengthDiffers", 0, 8, 7, kOk, {}},
                      ReplyCase{"NoReply", 0, 0, 0, kOk, {}},
                      ReplyCase{"SinkFailed", 0, 8, 8, platform::E_FAIL, {}},
                      ReplyCase{"KeepAllocationThenReply", platform::MAP_KEEP_ALLOCATION, 8, 8, kOk,
                                {"keep on", kReply}},
                      ReplyCase{"KeepAllocationWithoutReply", platform::MAP_KEEP_ALLOCATION, 0, 0, kOk,
                                {"keep on", "keep off"}},
                      ReplyCase{"KeepAllocationBadReply", platform::MAP_KEEP_ALLOCATION, 8, 9, kOk,
                                {"keep on", "keep off"}},
                      // Only a reply to the PC goes: a frame to a module would
                      // wait for the bus that this distribution holds.
                      ReplyCase{"ToAModule", 0, 8, 8, kOk, {}, 0x1000},
                      ReplyCase{"KeepAllocationToAModule", platform::MAP_KEEP_ALLOCATION, 8, 8, kOk,
                                {"keep on", "keep off"}, 0x1000}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop waits for the sink's call in hand so that its reply goes: one the
// port could not send then, or withheld, is told ('*'), as the record it
// acknowledged comes again to the next engine. A reply lost outside a stop is
// the link's 'P' line alone, and one sent in the stop tells nothing.
struct StopReplyCase {
    const char* name;
    // When true, the sink starts the stop from inside its own call, so its reply falls in the
    // stop.
    bool stopDuringTheCall;
    // The port's result for the reply, one of the engine's BUS_ codes.
    int portResult;
    // When true, the port records the reply as withheld instead of sending it.
    bool withhold;
    const char* told;  // the reason told; nullptr: nothing
};

// Prints a case by its name in gtest messages.
void PrintTo(const StopReplyCase& c, std::ostream* out) { *out << c.name; }

class StopReplyTest : public ComServerTest, public ::testing::WithParamInterface<StopReplyCase> {};

TEST_P(StopReplyTest, AReplyTheStopCouldNotSendIsTold) {
    const StopReplyCase& c = GetParam();
    ASSERT_TRUE(server.Start(port, {}));
    // Set before any reply, so the sink's single reply meets this result.
    port.Answer(c.portResult);
    port.Withhold(c.withhold);
    auto client = NewClient();
    ASSERT_EQ(client->MapAddress(0x2999, platform::MAP_KEEP_ALLOCATION,
                                 Sink("s", [&](const uint8_t*, uint8_t* replyLength, uint8_t* reply) {
                                     if (c.stopDuringTheCall) server.StopDistribution();
                                     // Addressed to 0, with byte 2 equal to its 4 bytes, so the
                                     // reply is well formed and may go.
                                     const uint8_t ack[] = {0x00, 0x00, 0x04, 0x04};
                                     std::memcpy(reply, ack, sizeof ack);
                                     *replyLength = sizeof ack;
                                     return kOk;
                                 }).Get()),
              kOk);
    Distribute(kPinRequest);
    // The port is asked once in every case; what it did shows only in its answer and in the log.
    EXPECT_EQ(port.Calls(),
              (std::vector<std::string>{"keep on", c.withhold ? "withheld 00 00 04 04" : "transact 00 00 04 04"}));
    const std::vector<std::string> log = LogTexts();
    // Counts the log lines that start with the given text.
    auto count = [&](const std::string& start) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    const std::string told = "*-Net: reply to the frame to [2999] not sent in the stop: reason[";
    // There is at most one told line, and only the cases that name a reason have one.
    EXPECT_EQ(count(told), c.told ? 1 : 0) << ::testing::PrintToString(log);
    if (c.told) {
        EXPECT_EQ(count(told + c.told + "] after ["), 1) << ::testing::PrintToString(log);
    }
}

// Offline and CS come from the port's result, and Withheld from the withheld reply. A reply sent
// in the stop, or one lost outside a stop, tells nothing.
INSTANTIATE_TEST_SUITE_P(
    Stop, StopReplyTest,
    ::testing::Values(StopReplyCase{"RefusedInTheStop", true, engine::BUS_OFFLINE, false, "Offline"},
                      StopReplyCase{"EchoSpoiledInTheStop", true, engine::BUS_CS, false, "CS"},
                      StopReplyCase{"WithheldInTheStop", true, engine::BUS_OK, true, "Withheld"},
                      StopReplyCase{"SentInTheStop", true, engine::BUS_OK, false, nullptr},
                      StopReplyCase{"RefusedOutsideAStop", false, engine::BUS_OFFLINE, false, nullptr},
                      StopReplyCase{"WithheldOutsideAStop", false, engine::BUS_OK, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply that did not get through is kept for the asker's resend only when
// its mapping keeps the bus (the asker waits with the line given to it); the
// resend of another mapping's frame is that sink's again. In a stop, which
// calls no sink any more, the kept reply still answers the resend while the
// mapping lasts.
struct KeptCase {
    const char* name;
    uint32_t flags;
    int portResult;
    bool stopDuringTheCall;
    // The sink calls for the frame and its resend together.
    size_t sinkCalls;  // for the frame and its resend
    // How many times the port records kReply over both distributions.
    long replies;
};

void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

class KeptReplyTest : public ComServerTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptReplyTest, TheResendIsAnsweredFromTheKeptReply) {
    const KeptCase& c = GetParam();
    ASSERT_TRUE(server.Start(port, {}));
    // The first distribution's reply meets this result.
    port.Answer(c.portResult);
    auto client = NewClient();
    const TestSink::Handler reply = Replying(8, 8);
    ASSERT_EQ(client->MapAddress(0x2999, c.flags, Sink("s", [&](const uint8_t* f, uint8_t* length, uint8_t* r) {
                                     if (c.stopDuringTheCall) server.StopDistribution();
                                     return reply(f, length, r);
                                 }).Get()),
              kOk);
    Distribute(kPinRequest);
    // The port works again before the resend, so a kept reply can now get through.
    port.Answer(engine::BUS_OK);
    // The same frame again stands for the asker's resend.
    Distribute(kPinRequest);
    EXPECT_EQ(sinkCalls.size(), c.sinkCalls);
    const auto calls = port.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), kReply), c.replies) << ::testing::PrintToString(calls);
}

constexpr uint32_t kKeep = platform::MAP_KEEP_ALLOCATION;

// In NotSent, the sink runs once and the kept reply answers the resend, giving two reply attempts.
// Without keep-allocation nothing is kept, so the sink runs again for the resend. SentWhole keeps
// nothing either, so the resend goes to the sink. SentWholeInTheStop keeps nothing and the stop
// calls no sink, so the resend gets no reply.
INSTANTIATE_TEST_SUITE_P(Kept, KeptReplyTest,
                         ::testing::Values(KeptCase{"NotSent", kKeep, engine::BUS_OFFLINE, false, 1, 2},
                                           KeptCase{"NotSentWithoutKeepAllocation", 0, engine::BUS_OFFLINE, false, 2, 2},
                                           KeptCase{"EchoSpoiledWithoutKeepAllocation", 0, engine::BUS_CS, false, 2, 2},
                                           KeptCase{"SentWhole", kKeep, engine::BUS_OK, false, 2, 2},
                                           KeptCase{"NotSentInTheStop", kKeep, engine::BUS_OFFLINE, true, 1, 2},
                                           KeptCase{"SentWholeInTheStop", kKeep, engine::BUS_OK, true, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// a maps shared and b exclusive on the same address; other's sink on 0x3000 must not see the
// frame, and a and b are called in the order their clients were created.
TEST_F(ComServerTest, EveryMappingOfTheAddressIsCalledInClientOrder) {
    auto a = NewClient();
    auto b = NewClient();
    auto other = NewClient();
    ASSERT_EQ(a->MapAddress(0x2999, kShared, Sink("a").Get()), kOk);
    ASSERT_EQ(b->MapAddress(0x2999, 0, Sink("b").Get()), kOk);
    ASSERT_EQ(other->MapAddress(0x3000, 0, Sink("other").Get()), kOk);
    Distribute(kPinRequest);
    EXPECT_EQ(sinkCalls, (std::vector<std::string>{"a 29 99 08 F0 90 08 0B 00", "b 29 99 08 F0 90 08 0B 00"}));
}

// A sink in the engine that replies to a module address is a plug-in's
// fault: none of its replies goes, it is told once, and the sink keeps its
// frames.
TEST_F(ComServerTest, ASinkInTheEngineReplyingToAModuleIsToldOnceAndKeepsItsFrames) {
    ASSERT_TRUE(server.Start(port, {}));
    auto client = NewClient();
    // Every reply of this sink goes to module 0x1000.
    ASSERT_EQ(client->MapAddress(0x2999, platform::MAP_KEEP_ALLOCATION, Sink("s", Replying(8, 8, kOk, 0x1000)).Get()),
              kOk);
    // Three frames show that the fault is logged once, not once per reply.
    for (int i = 0; i < 3; ++i) Distribute(kPinRequest);
    EXPECT_EQ(sinkCalls.size(), 3u);
    // Each frame takes the bus and, since no reply is sent, gives it up again.
    EXPECT_EQ(port.Calls(), (std::vector<std::string>{"keep on", "keep off", "keep on", "keep off", "keep on",
                                                      "keep off"}));
    std::vector<std::string> log = LogTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "*-ComServer address[2999] to[1000] t[A sink in the engine replied to a module address: "
                         "the reply was not sent]"),
              1);
    // The sink is not kicked out for its fault.
    for (const std::string& line : log) EXPECT_EQ(line.find("kicked out"), std::string::npos) << line;
}

TEST_F(ComServerTest, SinkMayConnectAndReleaseAnotherClient) {
    auto a = NewClient();
    auto b = NewClient();
    ASSERT_EQ(a->MapAddress(0x2999, kShared, Sink("a", [&](const uint8_t*, uint8_t*, uint8_t*) {
                                  // As a plug-in that opens a connection of its own for other work.
                                  auto extra = NewClient();
                                  EXPECT_EQ(extra->MapAddress(0x2999, kShared, Sink("extra").Get()), kOk);
                                  auto brief = NewClient();
                                  // A client made and released inside the walk must not disturb
                                  // it.
                                  brief = nullptr;
                                  return platform::S_OK;
                              }).Get()),
              kOk);
    ASSERT_EQ(b->MapAddress(0x2999, kShared, Sink("b").Get()), kOk);
    Distribute(kPinRequest);
    // The client created during the walk is not called for this frame.
    EXPECT_EQ(sinkCalls, (std::vector<std::string>{"a 29 99 08 F0 90 08 0B 00", "b 29 99 08 F0 90 08 0B 00"}));
    EXPECT_EQ(server.GetClientObjectCount(), 2u);  // "extra" went with the sink's call
}

TEST_F(ComServerTest, ClientReleasedByAnEarlierSinkIsNotCalled) {
    auto a = NewClient();
    auto b = NewClient();
    auto c = NewClient();
    ASSERT_EQ(a->MapAddress(0x2999, kShared, Sink("a", [&](const uint8_t*, uint8_t*, uint8_t*) {
                                  // Releases b before the walk reaches it.
                                  b = nullptr;
                                  // Moving c to 0x3000 takes it off 0x2999, so neither c nor c2 is
                                  // called for this frame.
                                  EXPECT_EQ(c->MapAddress(0x3000, 0, Sink("c2").Get()), kOk);
                                  return platform::S_OK;
                              }).Get()),
              kOk);
    ASSERT_EQ(b->MapAddress(0x2999, kShared, Sink("b").Get()), kOk);
    ASSERT_EQ(c->MapAddress(0x2999, kShared, Sink("c").Get()), kOk);
    Distribute(kPinRequest);
    EXPECT_EQ(sinkCalls, (std::vector<std::string>{"a 29 99 08 F0 90 08 0B 00"}));
}

TEST_F(ComServerTest, TransactKeepAliveFormsSendNothing) {
    ASSERT_TRUE(server.Start(port, {}));
    auto client = NewClient();
    // Starts nonzero to show that each call sets it.
    uint8_t replyLength = 9;
    uint8_t reply[256] = {};
    // Byte 2 says 5 while 4 bytes are passed; such a request is answered with S_OK without
    // reaching the port.
    const uint8_t mismatched[] = {0x20, 0x01, 0x05, 0x00};
    // Length 0 with no request is the keep-alive form: nothing goes to the port, and replyLength
    // is set to 0.
    EXPECT_EQ(client->Transact(0, nullptr, &replyLength, reply), kOk);
    EXPECT_EQ(replyLength, 0);
    EXPECT_EQ(client->Transact(0, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(client->Transact(4, mismatched, &replyLength, reply), kOk);
    EXPECT_TRUE(port.Calls().empty());

    // Byte 2 matches the 4 bytes, so this request is sent.
    const uint8_t request[] = {0x20, 0x01, 0x04, 0x25};
    port.Answer(engine::BUS_OK, {0x00, 0x00, 0x05, 0x11, 0x16});
    EXPECT_EQ(client->Transact(4, request, &replyLength, reply), kOk);
    EXPECT_EQ(replyLength, 5);
    EXPECT_EQ(reply[3], 0x11);
    // With no reply buffer the request is still sent, but replyLength reads 0.
    EXPECT_EQ(client->Transact(4, request, &replyLength, nullptr), kOk);
    EXPECT_EQ(replyLength, 0);
    port.Answer(engine::BUS_TIMEOUT);
    // A bus timeout fails the call with E_UNEXPECTED and clears replyLength.
    EXPECT_EQ(client->Transact(4, request, &replyLength, reply), kRefused);
    EXPECT_EQ(replyLength, 0);
    // The three well-formed requests are the only port calls.
    EXPECT_EQ(port.Calls().size(), 3u);
}

TEST_F(ComServerTest, TransactWithoutARunningServerFails) {
    auto client = NewClient();
    const uint8_t request[] = {0x20, 0x01, 0x04, 0x25};
    // No Start means no port, so the request is refused.
    EXPECT_EQ(client->Transact(4, request, nullptr, nullptr), kRefused);
}

TEST_F(ComServerTest, ModuleStatusListAndProperties) {
    auto client = NewClient();
    auto properties = client.As<platform::IEngineProperties>();
    ASSERT_TRUE(properties);
    // A non-null start value, so the test sees the call write its result.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(properties->GetProperties("*", &text), kOk);
    ASSERT_NE(text, nullptr);
    // An empty table gives an allocated empty string, which is freed with TaskFree.
    EXPECT_STREQ(text, "");
    platform::TaskFree(text);

    platform::ModuleStatusWords words{};
    EXPECT_EQ(client->GetModuleStatus(0x4001, &words), kOk);
    // An unknown module's status reads as all ones.
    EXPECT_EQ(words.word[0], 0xFFFFFFFFu);
    engine::CModuleRecord& r = table.CreateModule(0x4001, engine::ModuleKind::Binary);
    r.ApplyProperties(";a=4001;t=NUM310;ut=12");
    r.status.bytes.fill(0);
    // With the other bytes zeroed, byte 4 shows up as word 1 equal to 0x7F.
    r.status.bytes[4] = 0x7F;
    EXPECT_EQ(client->GetModuleStatus(0x4001, &words), kOk);
    EXPECT_EQ(words.word[1], 0x7Fu);

    std::vector<platform::ModuleListEntry> entries(platform::kModuleListCapacity);
    // Overwritten with the number of entries: 1, for the one module.
    uint32_t count = 99;
    EXPECT_EQ(client->ListModules(0, &count, entries.data()), kOk);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(entries[0].address, 0x4001);
    EXPECT_STREQ(entries[0].type, "NUM310");

    EXPECT_EQ(properties->GetProperties("*", &text), kOk);
    // Each key comes back prefixed with the module's address, and the a key itself is not listed.
    EXPECT_STREQ(text, ";4001/t=NUM310;4001/ut=12");
    platform::TaskFree(text);
    EXPECT_EQ(properties->GetProperties("4001/ut", &text), kOk);
    EXPECT_STREQ(text, "12");
    platform::TaskFree(text);
    text = reinterpret_cast<char*>(1);
    // An unknown key answers 0xFFFFFFFF and sets text to null.
    EXPECT_EQ(properties->GetProperties("4001/xx", &text), static_cast<HRESULT>(0xFFFFFFFFu));
    EXPECT_EQ(text, nullptr);
}

TEST_F(ComServerTest, ClassFactoryRules) {
    platform::IClassFactory* factory = server.ClassFactory();
    void* out = reinterpret_cast<void*>(1);
    auto outer = NewClient();
    // Aggregation is refused, and out is set to null.
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IEngineLink::kIID, &out), platform::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // The factory does not serve IEngineSink, and the request is logged with the interface id.
    EXPECT_EQ(factory->CreateInstance(nullptr, IEngineSink::kIID, &out), platform::E_NOINTERFACE);
    EXPECT_EQ(LogTexts().back(),
              "*-IClassFactory got a request for unknown interface -- e[E_NOINTERFACE] i[" +
                  platform::GuidToString(IEngineSink::kIID) + "]");
    ComPtr<platform::IEngineProperties> properties;
    EXPECT_EQ(factory->CreateInstance(nullptr, platform::IEngineProperties::kIID, properties.ReceiveVoid()), kOk);
    ComPtr<platform::IUnknown> unknown;
    // IUnknown also makes a client, and it answers for IEngineLink.
    EXPECT_EQ(factory->CreateInstance(nullptr, platform::IUnknown::kIID, unknown.ReceiveVoid()), kOk);
    EXPECT_TRUE(unknown.As<IEngineLink>());
    // outer, properties and unknown make three client objects.
    EXPECT_EQ(server.GetClientObjectCount(), 3u);
    EXPECT_EQ(factory->LockServer(1), kOk);
}

TEST_F(ComServerTest, NullOutPointersAreAnsweredWithEPointer) {
    testing_support::ExpectNullOutPointersAnsweredWithEPointer(server.ClassFactory(), NewClient().Get());
}

TEST_F(ComServerTest, ComServerThreadDistributesReceivedFrames) {
    ASSERT_TRUE(server.Start(port, {}));
    auto client = NewClient();
    platform::Event seen(true);
    ASSERT_EQ(client->MapAddress(0xDF01, 0, Sink("status", [&](const uint8_t*, uint8_t*, uint8_t*) {
                                       seen.Set();
                                       return platform::S_OK;
                                   }).Get()),
              kOk);
    // Receive goes through the server's own thread, so the test waits on the event instead of
    // checking at once.
    port.Receive({0xDF, 0x01, 0x05, 0x11, 0xF6});
    ASSERT_TRUE(seen.Wait(5000));
    server.Stop();
    EXPECT_EQ(sinkCalls, (std::vector<std::string>{"status DF 01 05 11 F6"}));
    // The frame-received event is not left set once the frame has been handled.
    EXPECT_FALSE(engine::FrameReceivedEvent().IsSet());
}

// Clients in another "process": proxies over the local socket, two objects on
// one connection.
TEST_F(ComServerTest, IdleRemoteObjectIsKickedOutWhileItsNeighbourWorks) {
    engine::ComServerSettings settings;
    settings.kickOutIdleClients = true;
    // The idle limit is 400 ms, checked every 50 ms; busy's 30 calls 50 ms apart keep it active
    // for about 1.5 s.
    settings.idleTimeoutMs = 400;
    settings.checkIntervalMs = 50;
    ASSERT_TRUE(server.Start(port, settings));
    ComPtr<platform::IClassFactory> remote = RemoteFactory();
    ASSERT_TRUE(remote);
    ASSERT_TRUE(platform::IsProxy(remote.Get()));
    ComPtr<IEngineLink> idle;
    ComPtr<IEngineLink> busy;
    ASSERT_EQ(remote->CreateInstance(nullptr, IEngineLink::kIID, idle.ReceiveVoid()), kOk);
    ASSERT_EQ(remote->CreateInstance(nullptr, IEngineLink::kIID, busy.ReceiveVoid()), kOk);
    ASSERT_EQ(idle->MapAddress(0x5000, 0, Sink("idle").Get()), kOk);
    auto local = NewClient();  // inside the engine: never affected
    platform::ModuleStatusWords words{};
    for (int i = 0; i < 30; ++i) {
        // This keep-alive counts as activity for busy, while idle makes no call at all.
        ASSERT_EQ(busy->Transact(0, nullptr, nullptr, nullptr), kOk);
        ::usleep(50000);
    }
    // idle was kicked out, while its neighbour on the same connection and the in-engine client
    // still answer.
    EXPECT_EQ(idle->GetModuleStatus(0x5000, &words), platform::RPC_E_DISCONNECTED);
    EXPECT_EQ(busy->GetModuleStatus(0x5000, &words), kOk);
    EXPECT_EQ(local->GetModuleStatus(0x5000, &words), kOk);
    std::vector<std::string> log = LogTexts();
    // The kicked-out client's log line lists the addresses it had mapped.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "c-ComServer addresslist[ [5000] ] t[Client has been kicked out due to timeout]"),
              log.end());
    platform::FlushRpc();
}

TEST_F(ComServerTest, StopDisconnectsRemoteClientsOnly) {
    ASSERT_TRUE(server.Start(port, {}));
    ComPtr<platform::IClassFactory> remote = RemoteFactory();
    ASSERT_TRUE(remote);
    ComPtr<IEngineLink> proxy;
    ASSERT_EQ(remote->CreateInstance(nullptr, IEngineLink::kIID, proxy.ReceiveVoid()), kOk);
    auto local = NewClient();
    // Stop disconnects the proxy and revokes the class, but the in-engine object stays usable.
    server.Stop();
    platform::ModuleStatusWords words{};
    EXPECT_EQ(proxy->GetModuleStatus(0x5000, &words), platform::RPC_E_DISCONNECTED);
    EXPECT_EQ(local->GetModuleStatus(0x5000, &words), kOk);
    const uint8_t request[] = {0x20, 0x01, 0x04, 0x25};
    EXPECT_EQ(local->Transact(4, request, nullptr, nullptr), kRefused);  // the port is gone
    // No new clients after the class was revoked.
    ComPtr<platform::IClassFactory> again;
    EXPECT_NE(platform::GetClassObject(platform::CLSID_Engine, platform::CLSCTX_LOCAL_SERVER, nullptr,
                                       platform::IClassFactory::kIID, again.ReceiveVoid()),
              kOk);
    platform::FlushRpc();
}

// A sink in another process that does not return holds the distribution:
// the stop cuts its call short instead of waiting. The sink runs on a call
// thread of its connection, so what it uses is its own, and the test ends
// only once it has returned.
TEST_F(ComServerTest, StopCutsShortASinkInAnotherProcessThatDoesNotReturn) {
    ASSERT_TRUE(server.Start(port, {}));
    ComPtr<platform::IClassFactory> remote = RemoteFactory();
    ASSERT_TRUE(remote);
    ComPtr<IEngineLink> proxy;
    ASSERT_EQ(remote->CreateInstance(nullptr, IEngineLink::kIID, proxy.ReceiveVoid()), kOk);
    auto entered = std::make_shared<platform::Event>(true);
    auto release = std::make_shared<platform::Event>(true);
    auto returned = std::make_shared<platform::Event>(true);
    ASSERT_EQ(proxy->MapAddress(0x2999, platform::MAP_KEEP_ALLOCATION,
                                Sink("stuck", [entered, release, returned](const uint8_t*, uint8_t*, uint8_t*) {
                                    entered->Set();
                                    // Blocks until released and so holds the distribution.
                                    release->Wait(30000);
                                    returned->Set();
                                    return platform::S_OK;
                                }).Get()),
              kOk);
    // Arrives through the port's read path, so the sink is called away from the test thread.
    port.Receive({0x29, 0x99, 0x05, 0x11, 0xD8});
    ASSERT_TRUE(entered->Wait(5000));

    // Stop runs on another thread, so the test can check that it ends within 10 s while the sink
    // is still blocked.
    auto stopped = std::async(std::launch::async, [this] { server.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Only then is the sink let go, and the test waits for it to return before ending.
    release->Set();
    stopped.wait();
    EXPECT_TRUE(returned->Wait(10000));
    // The sink's call failed, so its keep-allocation went off again.
    const std::vector<std::string> calls = port.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "keep on");
    // "keep on" comes first and "keep off" last; other port calls may lie between them.
    EXPECT_EQ(calls.back(), "keep off");
    platform::FlushRpc();
}

}  // namespace
