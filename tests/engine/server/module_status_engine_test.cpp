// The module status engine against a scripted port: status frames of both
// forms, the ages on a fake clock while frames keep coming, the rescan and
// the stop while a detection runs.

#include "engine/server/module_status_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "engine/link/frame_distribution.h"
#include "engine/server/com_server.h"
#include "engine/server/module_table.h"
#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "platform/com/task_memory.h"
#include "platform/time/clock.h"
#include "status_test_port.h"
#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tests/engine/link/link_test_support.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/test_files.h"

namespace {

using engine::CModuleRecord;
using engine::ModuleKind;
using Bytes = std::array<uint8_t, 16>;
using Words = std::array<uint32_t, 4>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr int64_t kStartMs = 1000000;
const Words kOffline{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// Real time: the status thread runs on the fake clock, the wait for it does not.
template <class Pred>
bool Eventually(Pred pred) {
    return linktest::Eventually(pred, 10000);
}

Bytes Counting(uint8_t first) {
    Bytes b{};
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// A binary status frame to 0xDF01: 31 bytes, or 36 with uptime and boot reason.
std::vector<uint8_t> Binary(uint16_t address, std::string_view type, uint8_t flags, const Bytes& status,
                            bool withUptime = false, uint32_t uptime = 0, uint8_t bootReason = 0) {
    std::vector<uint8_t> f(withUptime ? 36 : 31, 0);
    BusFrame::PutAddress(f.data(), ADDRESS_STATUS_SINK1);
    f[2] = static_cast<uint8_t>(f.size());
    f[3] = flags;
    f[4] = static_cast<uint8_t>(address >> 8);
    f[5] = static_cast<uint8_t>(address & 0xFF);
    std::copy_n(type.begin(), std::min<size_t>(type.size(), 8), f.begin() + 6);
    std::copy(status.begin(), status.end(), f.begin() + 14);
    if (withUptime) {
        platform::WriteLe32(f.data() + 30, uptime);
        f[34] = bootReason;
    }
    SetFrameChecksum(f.data());
    return f;
}

// A text status frame to 0xDF02: the pairs in bytes 3 to n-2.
std::vector<uint8_t> Text(std::string_view pairs) {
    std::vector<uint8_t> f{ADDRESS_STATUS_SINK2 >> 8, ADDRESS_STATUS_SINK2 & 0xFF, 0};
    for (char c : pairs) f.push_back(static_cast<uint8_t>(c));
    f.push_back(0);
    f[2] = static_cast<uint8_t>(f.size());
    SetFrameChecksum(f.data());
    return f;
}

class NullSink final : public platform::ComObject<NullSink, platform::IEngineSink> {
public:
    platform::HRESULT Reserved() override { return platform::S_OK; }
    platform::HRESULT OnFrame(uint8_t, const uint8_t*, uint8_t*, uint8_t*) override { return platform::S_OK; }
};

class StatusEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::testing::ResetLogState();
        support::SetLogParams(dir.File("engine.log"), 100000, "+m");
        ::setenv("VANTOR_RUNDIR", dir.File("run").c_str(), 1);
        engine::FrameReceivedEvent().Reset();
    }
    void TearDown() override {
        status.Stop();
        server.Stop();
        support::testing::ResetLogState();
    }

    void StartServer() {
        engine::ComServerSettings settings;
        settings.classContext = platform::CLSCTX_INPROC_SERVER;
        ASSERT_TRUE(server.Start(port, settings));
    }
    // The server and the status thread, through its first cycle.
    void StartAll() {
        StartServer();
        status.Start(port, dir.File("Vantoris.ini"), engine::ModuleStatusTimes{});
        clock.AdvanceMs(250);
        ASSERT_TRUE(Eventually([&] { return status.CycleCount() >= 1; }));
    }
    // One cycle of the thread on the fake clock.
    void Step() {
        const uint64_t before = status.CycleCount();
        clock.AdvanceMs(1000);
        ASSERT_TRUE(Eventually([&] { return status.CycleCount() > before; }))
            << "waited for cycle " << before + 1 << " at " << platform::NowMs() << " ms; the status thread "
            << StatusThreadWait();
    }
    // Where the status thread waits on the fake clock, for a failure's message.
    std::string StatusThreadWait() {
        std::string text = "is in a cycle (waits for no deadline)";
        for (const platform::FakeClockWait& w : platform::FakeClockWaits())
            if (w.thread.find("ModuleStatus") != std::string::npos)
                text = "waits for " + std::to_string(w.deadlineMs) + " ms";
        return text + ", " + std::to_string(status.CycleCount()) + " cycles done";
    }
    void Feed(const std::vector<uint8_t>& frame) {
        uint8_t reply[256];
        reply[2] = 0x55;
        status.OnStatusFrame(frame.data(), reply);
        EXPECT_EQ(reply[2], 0);
    }
    uint32_t UpdateCount(uint32_t address) {
        auto lock = table.Acquire();
        const CModuleRecord* r = table.FindModule(address);
        return r ? r->updateCount : 0;
    }
    // Through the port and the engine's distribution, as the bus delivers it.
    void Deliver(const std::vector<uint8_t>& frame, uint32_t address) {
        const uint32_t before = UpdateCount(address);
        port.Receive(frame);
        ASSERT_TRUE(Eventually([&] { return UpdateCount(address) > before; })) << std::hex << address;
    }
    Pairs Properties(uint32_t address) {
        auto lock = table.Acquire();
        const CModuleRecord* r = table.FindModule(address);
        return r ? r->Properties().Pairs() : Pairs{};
    }
    std::optional<ModuleKind> Kind(uint32_t address) {
        auto lock = table.Acquire();
        const CModuleRecord* r = table.FindModule(address);
        return r ? std::optional<ModuleKind>(r->Kind()) : std::nullopt;
    }
    std::vector<uint16_t> Listed() { return engine_test::ListedAddresses(table); }
    size_t LogCount(const std::string& text) {
        const auto texts = engine_test::LogTexts(dir.File("engine.log"));
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
    }
    size_t SentCount(const std::vector<uint8_t>& frame) {
        const auto sent = port.Sent();
        return static_cast<size_t>(std::count(sent.begin(), sent.end(), frame));
    }
    size_t StatusReads(uint16_t address) {
        size_t n = 0;
        for (const auto& f : port.Sent(address)) n += BusFrame::IsRequest(f.data(), CMD_READ_STATUS) ? 1 : 0;
        return n;
    }

    platform::ScopedClockOverride clock{kStartMs};
    support_test::TempDir dir;
    engine::CModuleTable table;
    engine::CComServer server{table};
    engine_test::StatusTestPort port;
    engine::CModuleStatusEngine status{table};
};

const std::vector<uint8_t> kStatusRequest{0xDF, 0x00, 0x04, 0xE3};

TEST_F(StatusEngineTest, LongBinaryFrameCreatesABinaryModuleWithItsWordsInOrder) {
    // Flags: valid, ts and rtc set; one day, two hours, three minutes, four seconds up.
    Feed(Binary(0x4001, "NUM310", 0x85, Counting(1), true, 93784, 3));
    EXPECT_EQ(Kind(0x4001), ModuleKind::Binary);
    const std::string now = std::to_string(kStartMs);
    EXPECT_EQ(Properties(0x4001), (Pairs{{"a", "4001"},
                                         {"t", "NUM310"},
                                         {"ts", "1"},
                                         {"sl", "0"},
                                         {"rtc", "1"},
                                         {"ut", "93784"},
                                         {"br", "3"},
                                         {"pnpt", "N"},
                                         {"pnpltc", now},
                                         {"pnpnu", "1"}}));
    // Status byte 0 is the low byte of word 0.
    EXPECT_EQ(table.GetStatusWords(0x4001), (Words{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}));

    clock.AdvanceMs(1500);
    Feed(Binary(0x4001, "NUM310", 0x82, Counting(0x21), true, 93785, 3));
    const Pairs p = Properties(0x4001);
    EXPECT_EQ(p[2], (std::pair<std::string, std::string>{"ts", "0"}));
    EXPECT_EQ(p[3], (std::pair<std::string, std::string>{"sl", "1"}));
    EXPECT_EQ(p[8].second, std::to_string(kStartMs + 1500));
    EXPECT_EQ(p[9].second, "2");
    EXPECT_EQ(table.GetStatusWords(0x4001)[0], 0x24232221u);
}

TEST_F(StatusEngineTest, ShortBinaryFrameWithoutValidFlagsSetsNoFlagKeys) {
    // A type of all 8 characters is kept whole.
    Feed(Binary(0x4002, "ABCDEFGH", 0x07, Counting(0)));
    EXPECT_EQ(Properties(0x4002), (Pairs{{"a", "4002"},
                                         {"t", "ABCDEFGH"},
                                         {"pnpt", "N"},
                                         {"pnpltc", std::to_string(kStartMs)},
                                         {"pnpnu", "1"}}));
}

TEST_F(StatusEngineTest, TextPairsAccumulateAndTheFrameStaysUnchanged) {
    const std::vector<uint8_t> first = Text(";a=5001;t=KVNX310;P1/mv=1");
    std::vector<uint8_t> seen = first;
    Feed(seen);
    EXPECT_EQ(seen, first);  // whoever watches the frame after us sees it whole
    clock.AdvanceMs(700);
    Feed(Text(";a=5001;sl=1;P1/mv=0"));
    EXPECT_EQ(Kind(0x5001), ModuleKind::Text);
    EXPECT_EQ(Properties(0x5001), (Pairs{{"a", "5001"},
                                         {"t", "KVNX310"},
                                         {"P1/mv", "0"},
                                         {"pnpltc", std::to_string(kStartMs + 700)},
                                         {"pnpnu", "2"},
                                         {"pnpt", "V"},
                                         {"sl", "1"}}));
    // Derived from all pairs so far: the lock bit in every port.
    EXPECT_EQ(table.GetStatusWords(0x5001), (Words{0x00010000, 0x00010000, 0x00010000, 0x00010000}));
}

// A faulty or hostile line: a module sending ever new keys, and status texts
// with ever new addresses. The counts stop at their bounds (the engine's own
// keys still taken, known keys and modules still updated), a binary module
// still gets its record, and each refusal is logged once a minute.
TEST_F(StatusEngineTest, StatusTextsStayBoundedAndTheirRefusalsAreLoggedOnceAMinute) {
    auto logged = [&](const std::string& fragment) {
        const auto texts = engine_test::LogTexts(dir.File("engine.log"));
        return std::count_if(texts.begin(), texts.end(),
                             [&](const std::string& t) { return t.find(fragment) != std::string::npos; });
    };
    for (int frame = 0; frame < 2000; ++frame) {
        std::string pairs = ";a=5001;t=KVNX310";
        for (int k = 0; k < 5; ++k) pairs += ";k" + std::to_string(frame * 5 + k) + "=" + std::to_string(frame);
        Feed(Text(pairs));
    }
    ASSERT_EQ(Properties(0x5001).size(), engine::kMaxModuleKeys);
    Feed(Text(";a=5001;k0=again;P1/mv=1;sl=1"));
    EXPECT_EQ(table.GetProperties("5001/k0"), "again");
    EXPECT_EQ(table.GetProperties("5001/P1/mv"), std::nullopt);  // a new key of its own: refused
    EXPECT_EQ(table.GetProperties("5001/sl"), "1");               // one the engine sets: taken
    EXPECT_EQ(table.GetProperties("5001/pnpnu"), "2001");
    EXPECT_EQ(logged("New keys refused"), 1);

    for (uint32_t a = 0x10000; a < 0x10000 + 3000; ++a) {
        char pairs[32];
        std::snprintf(pairs, sizeof pairs, ";a=%X;t=QA410", a);
        Feed(Text(pairs));
    }
    EXPECT_EQ(table.CountModules(ModuleKind::Text), engine::kMaxTextModules);
    EXPECT_EQ(Kind(0x10000 + 3000 - 1), std::nullopt);
    EXPECT_EQ(logged("Module refused"), 1);
    // What the table already knows goes on as before.
    Feed(Text(";a=10000;x=1"));
    const Pairs known = Properties(0x10000);
    EXPECT_NE(std::find(known.begin(), known.end(), std::pair<std::string, std::string>("x", "1")), known.end());
    Feed(Binary(0x4001, "NUM310", 0x80, Counting(1)));
    EXPECT_EQ(Kind(0x4001), ModuleKind::Binary);
    EXPECT_EQ(table.GetStatusWords(0x4001)[0], 0x04030201u);

    // A minute on, the next refusals are logged again.
    clock.AdvanceMs(engine::kRefusalLogIntervalMs);
    Feed(Text(";a=5001;knew=1"));
    Feed(Text(";a=20000;t=QA410"));
    EXPECT_EQ(logged("New keys refused"), 2);
    EXPECT_EQ(logged("Module refused"), 2);
}

TEST_F(StatusEngineTest, TextWithoutAnAddressCreatesNothing) {
    for (const char* pairs : {";t=KVNX310;P1/mv=1", ";a=0;t=KVNX310", ";a=0000;t=KVNX310", ";a=;t=QA410",
                              ";a=zz;t=QA410", ";", ";a"}) {
        Feed(Text(pairs));
        EXPECT_EQ(table.GetModuleCount(), 0u) << pairs;
    }
}

TEST_F(StatusEngineTest, UnknownTypeKeepsOfflineWordsButListsItsProperties) {
    Feed(Text(";a=7001;t=XYZ100;k=v"));
    EXPECT_EQ(table.GetStatusWords(0x7001), kOffline);
    EXPECT_EQ(table.GetProperties("7001/k"), "v");
    EXPECT_EQ(table.GetProperties("*"),
              ";7001/t=XYZ100;7001/k=v;7001/pnpltc=" + std::to_string(kStartMs) + ";7001/pnpnu=1;7001/pnpt=V");
}

// Which frames are status frames: length 31 or 36 is binary whatever byte 3
// holds; any other length is text when byte 3 is ';'; the rest is ignored.
struct ShapeCase {
    const char* name;
    uint8_t length;
    uint8_t byte3;
    std::optional<std::pair<uint32_t, ModuleKind>> record;
};

class StatusFrameShapeTest : public StatusEngineTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(StatusFrameShapeTest, Classifies) {
    const ShapeCase& c = GetParam();
    // As text the body names module 6001; read as binary, bytes 4-5 ("a=") are the address.
    std::string body = ";a=6001;t=QA410;x=";
    body.resize(std::max<size_t>(c.length, 4) - 4, 'y');
    std::vector<uint8_t> frame = Text(body);
    frame[2] = c.length;
    frame[3] = c.byte3;
    frame.resize(std::max<size_t>(frame.size(), 256));
    Feed(frame);
    if (!c.record) {
        EXPECT_EQ(table.GetModuleCount(), 0u);
        return;
    }
    EXPECT_EQ(table.GetModuleCount(), 1u);
    EXPECT_EQ(Kind(c.record->first), c.record->second);
}

constexpr uint32_t kAsBinary = ('a' << 8) | '=';
INSTANTIATE_TEST_SUITE_P(
    Shapes, StatusFrameShapeTest,
    ::testing::Values(ShapeCase{"Length31EvenWithSemicolon", 31, ';', {{kAsBinary, ModuleKind::Binary}}},
                      ShapeCase{"Length36EvenWithSemicolon", 36, ';', {{kAsBinary, ModuleKind::Binary}}},
                      ShapeCase{"Length31WithFlags", 31, 0x80, {{kAsBinary, ModuleKind::Binary}}},
                      ShapeCase{"TextLonger", 40, ';', {{0x6001, ModuleKind::Text}}},
                      ShapeCase{"TextOfLength30", 30, ';', {{0x6001, ModuleKind::Text}}},
                      ShapeCase{"TextOfLength32", 32, ';', {{0x6001, ModuleKind::Text}}},
                      ShapeCase{"OtherLengthWithoutSemicolon", 32, 'x', std::nullopt},
                      ShapeCase{"Length35WithFlags", 35, 0x80, std::nullopt},
                      ShapeCase{"TooShortToHoldText", 3, ';', std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusEngineTest, ListModulesAnswersInAscendingAddressOrder) {
    StartServer();
    Feed(Text(";a=8000;t=VTR310"));
    Feed(Binary(0x4000, "NUM310", 0x80, Counting(0), true));
    Feed(Text(";a=1000;t=KVNX310"));
    Feed(Binary(0x2000, "QA410", 0x80, Counting(0)));
    platform::ComPtr<platform::IEngineLink> client;
    ASSERT_EQ(server.ClassFactory()->CreateInstance(nullptr, platform::IEngineLink::kIID, client.ReceiveVoid()),
              platform::S_OK);
    std::vector<platform::ModuleListEntry> entries(engine::kMaxListedModules);
    uint32_t count = 0;
    ASSERT_EQ(client->ListModules(0, &count, entries.data()), platform::S_OK);
    ASSERT_EQ(count, 4u);
    const std::vector<std::pair<uint16_t, std::string>> expected{
        {0x1000, "KVNX310"}, {0x2000, "QA410"}, {0x4000, "NUM310"}, {0x8000, "VTR310"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].address, expected[i].first);
        EXPECT_EQ(std::string(entries[i].type, strnlen(entries[i].type, 16)), expected[i].second);
    }
    platform::ModuleStatusWords words{};
    ASSERT_EQ(client->GetModuleStatus(0x4000, &words), platform::S_OK);
    EXPECT_EQ(words.word[1], 0x07060504u);
    ASSERT_EQ(client->GetModuleStatus(0x4444, &words), platform::S_OK);
    EXPECT_EQ(words.word[0], 0xFFFFFFFFu);
    EXPECT_EQ(words.word[3], 0xFFFFFFFFu);
}

// A silent binary module goes offline once after 25 s and is forgotten after
// 60 s; the one that keeps reporting, the polled old-style module and the
// text-status module stay.
TEST_F(StatusEngineTest, SilentModulesAgeOutOnTheClockWhileOthersKeepReporting) {
    port.AddOldModule(0x5000, "DIO310");
    port.SetOldStatus(0x5000, Counting(0x40));
    StartAll();
    EXPECT_EQ(SentCount(kStatusRequest), 1u);
    EXPECT_EQ(port.Scans(), 1);
    EXPECT_EQ(Kind(0x5000), ModuleKind::Old);
    EXPECT_EQ(Properties(0x5000), (Pairs{{"t", "DIO310"}}));

    Deliver(Binary(0x4000, "NUM310", 0x80, Counting(1), true, 10, 1), 0x4000);
    Deliver(Text(";a=1000;t=KVNX310;P1/mv=1;sc=1"), 0x1000);
    const Words textWords = table.GetStatusWords(0x1000);
    EXPECT_EQ(textWords[0], 0x00000011u);
    for (int second = 1; second <= 61; ++second) {
        Deliver(Binary(0x4001, "NUM310", 0x80, Counting(2), true, 10, 1), 0x4001);
        Step();
        const Words w = table.GetStatusWords(0x4000);
        if (second <= 25) {
            ASSERT_NE(w, kOffline) << second;
        } else {
            ASSERT_EQ(w, kOffline) << second;
        }
        if (second <= 60) {
            ASSERT_NE(Kind(0x4000), std::nullopt) << second;
        }
    }
    EXPECT_EQ(Kind(0x4000), std::nullopt);
    EXPECT_EQ(Listed(), (std::vector<uint16_t>{0x1000, 0x4001, 0x5000}));
    EXPECT_EQ(LogCount("m-Module offline addr[4000]"), 1u);
    EXPECT_EQ(LogCount("m-Module disconnected addr[4000]"), 1u);
    // Text-status modules are never aged out: the last words stay.
    EXPECT_EQ(table.GetStatusWords(0x1000), textWords);
    EXPECT_NE(table.GetStatusWords(0x4001), kOffline);
    // Polled every cycle, the old-style module keeps the status it read.
    EXPECT_EQ(table.GetStatusWords(0x5000), (Words{0x43424140, 0x47464544, 0x4B4A4948, 0x4F4E4D4C}));
    EXPECT_GE(StatusReads(0x5000), 61u);
    EXPECT_EQ(LogCount("m-Module offline addr[5000]"), 0u);
    // Status requests after more than 15 s (at 16, 32 and 48 s), a detection after more than 60 s.
    EXPECT_EQ(SentCount(kStatusRequest), 4u);
    EXPECT_EQ(port.Scans(), 2);
    // The text-status module's first poll came at once, the next is 300 s away.
    EXPECT_EQ(port.Sent(0x1000), (std::vector<std::vector<uint8_t>>{{0x10, 0x00, 0x09, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x35}}));
}

// The port puts the detection off (the modules' answers still coming, the
// line not had within a cycle): the status engine goes on with its cycles
// (status requests 15 s apart, polls each second), tries the detection in
// each, says once when a whole detection period has passed without a burst,
// and counts the next period from the call that sent a burst, or found
// nothing to detect.
class StatusEnginePutOffTest : public StatusEngineTest, public ::testing::WithParamInterface<engine::OldPnpScan> {};

TEST_P(StatusEnginePutOffTest, ADetectionPutOffIsTriedEachCycleAndToldOnceAPeriod) {
    port.AddOldModule(0x5000, "DIO310");
    port.SetOldStatus(0x5000, Counting(0x40));
    {
        auto lock = table.Acquire();
        table.CreateModule(0x5000, ModuleKind::Old).lastUpdate = kStartMs;
    }
    port.AnswerScans(engine::OldPnpScan::PutOff);
    StartAll();
    EXPECT_EQ(port.Scans(), 1);
    const std::string told = "P-Net: old PNP not issued: the status answers went on for [60000] ms";
    for (int second = 1; second <= 61; ++second) {
        Step();
        ASSERT_EQ(port.Scans(), second + 1) << second;
        ASSERT_EQ(LogCount(told), second >= 60 ? 1u : 0u) << second;
    }
    EXPECT_EQ(SentCount(kStatusRequest), 4u);
    EXPECT_GE(StatusReads(0x5000), 61u);
    EXPECT_EQ(LogCount("m-Module offline addr[5000]"), 0u);

    port.AnswerScans(GetParam());
    Step();
    EXPECT_EQ(port.Scans(), 63);
    for (int second = 1; second <= 60; ++second) Step();
    EXPECT_EQ(port.Scans(), 63) << "a detection within a period of the last";
    Step();
    EXPECT_EQ(port.Scans(), 64);
    EXPECT_EQ(LogCount(told), 1u);
}

INSTANTIATE_TEST_SUITE_P(Then, StatusEnginePutOffTest,
                         ::testing::Values(engine::OldPnpScan::Issued, engine::OldPnpScan::NothingToDetect),
                         [](const auto& info) {
                             return std::string(info.param == engine::OldPnpScan::Issued ? "ABurstWent"
                                                                                        : "NothingToDetect");
                         });

TEST_F(StatusEngineTest, OldStyleModuleThatStopsAnsweringGoesOfflineAndReturnsWithDetection) {
    port.AddOldModule(0x5000, "DIO310");
    port.SetOldStatus(0x5000, Counting(0x40));
    StartAll();
    Step();
    EXPECT_NE(table.GetStatusWords(0x5000), kOffline);
    port.SilenceOld(0x5000);
    Step();
    EXPECT_EQ(table.GetStatusWords(0x5000), kOffline);
    // Last answer at 1 s: forgotten at 62 s. The detection at 61 s still found
    // its record; the next one, at 122 s, creates it again.
    for (int second = 3; second <= 121; ++second) {
        Step();
        ASSERT_EQ(Kind(0x5000).has_value(), second <= 61) << second;
    }
    EXPECT_EQ(port.Scans(), 2);
    Step();
    EXPECT_EQ(Kind(0x5000), ModuleKind::Old);
    EXPECT_EQ(port.Scans(), 3);
    EXPECT_EQ(LogCount("m-Module offline addr[5000]"), 1u);
    EXPECT_EQ(LogCount("m-Module disconnected addr[5000]"), 1u);
}

// Without polls (the engine polls one old-style module per second), an
// old-style module goes offline after 35 s of silence and is forgotten after 60 s.
TEST_F(StatusEngineTest, OldStyleModuleAgesOnItsOwnTimes) {
    {
        auto lock = table.Acquire();
        CModuleRecord& old = table.CreateModule(0x5000, ModuleKind::Old);
        old.status.bytes = Counting(0);
        old.lastUpdate = kStartMs;
        table.CreateModule(0x5001, ModuleKind::Old).lastUpdate = kStartMs + 20000;
    }
    clock.AdvanceMs(35000);
    EXPECT_EQ(status.AgeModules().oldModule, 0x5000u);  // heard from least recently
    EXPECT_NE(table.GetStatusWords(0x5000), kOffline);
    clock.AdvanceMs(1);
    status.AgeModules();
    EXPECT_EQ(table.GetStatusWords(0x5000), kOffline);
    status.AgeModules();
    EXPECT_EQ(LogCount("m-Module offline addr[5000]"), 1u);
    clock.AdvanceMs(24999);
    EXPECT_EQ(status.AgeModules().oldModule, 0x5000u);
    clock.AdvanceMs(1);
    EXPECT_EQ(status.AgeModules().oldModule, 0x5001u);
    EXPECT_EQ(Listed(), (std::vector<uint16_t>{0x5001}));
    EXPECT_EQ(LogCount("m-Module disconnected addr[5000]"), 1u);
}

// A status frame comes in during every old-style read; the port sends the
// request only once the frame was distributed, and distribution needs the
// table: a read that held the table lock over its request would starve.
TEST_F(StatusEngineTest, ReadOldStatusWhileStatusFramesKeepArriving) {
    port.AddOldModule(0x5000, "DIO310");
    port.SetOldStatus(0x5000, Counting(0x40));
    StartAll();
    port.ReportDuringReads(Binary(0x4000, "NUM310", 0x80, Counting(1)));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(status.ReadOldStatus(0x5000)) << i;
    EXPECT_EQ(UpdateCount(0x4000), 20u);
    EXPECT_EQ(table.GetStatusWords(0x5000)[0], 0x43424140u);
}

// An address that a sink on this engine maps with keep-allocation (the
// service's 0x2999) is asked nothing by the status engine, whatever record
// names it: a record there came from a module's frame read as a module (an
// old-style record from a burst; a text-status record of a status text with
// "a=2999", or here "a=12999", whose poll reaches 2999 all the same). The
// other modules are polled as usual. A mapping without keep-allocation (a
// tool watching the address) hides no module.
struct MappedPollCase {
    const char* name;
    uint32_t flags;
    bool asked;
};

void PrintTo(const MappedPollCase& c, std::ostream* out) { *out << c.name; }

class StatusEngineMappedPollTest : public StatusEngineTest, public ::testing::WithParamInterface<MappedPollCase> {};

TEST_P(StatusEngineMappedPollTest, NoPollGoesToAnAddressASinkKeepsTheLineFor) {
    port.AddOldModule(0x5000, "DIO310");
    port.SetOldStatus(0x5000, Counting(0x40));
    StartServer();
    platform::ComPtr<platform::IEngineLink> client;
    ASSERT_EQ(server.ClassFactory()->CreateInstance(nullptr, platform::IEngineLink::kIID, client.ReceiveVoid()),
              platform::S_OK);
    auto sink = platform::MakeCom<NullSink>();
    ASSERT_EQ(client->MapAddress(ADDRESS_DATABASE, GetParam().flags, sink.Get()), platform::S_OK);
    {
        auto lock = table.Acquire();
        table.CreateModule(0x2999, ModuleKind::Old).lastUpdate = kStartMs;
    }
    Feed(Text(";a=12999;t=KVNX310"));
    Feed(Text(";a=1000;t=KVNX310"));
    status.Start(port, dir.File("Vantoris.ini"), engine::ModuleStatusTimes{});
    clock.AdvanceMs(250);
    ASSERT_TRUE(Eventually([&] { return status.CycleCount() >= 1; }));
    for (int second = 1; second <= 4; ++second) Step();
    status.Stop();
    client->MapAddress(0, 0, nullptr);

    const auto toTheSink = port.Sent(ADDRESS_DATABASE);
    if (GetParam().asked) {
        EXPECT_GE(StatusReads(ADDRESS_DATABASE), 1u);
        EXPECT_EQ(toTheSink.size() - StatusReads(ADDRESS_DATABASE), 1u) << "the text poll of 12999";
    } else {
        EXPECT_TRUE(toTheSink.empty()) << ::testing::PrintToString(toTheSink);
        // The old-style module beside it is polled every cycle.
        EXPECT_GE(StatusReads(0x5000), 4u);
    }
    EXPECT_EQ(port.Sent(0x1000).size(), 1u) << "the text module's poll";
}

INSTANTIATE_TEST_SUITE_P(Mappings, StatusEngineMappedPollTest,
                         ::testing::Values(MappedPollCase{"KeepAllocation", platform::MAP_KEEP_ALLOCATION, false},
                                           MappedPollCase{"SharedWatcher", platform::MAP_SHARED, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusEngineTest, ForgetAllModulesWhileTheThreadRunsAsksEveryModuleAgain) {
    port.AddOldModule(0x5000, "DIO310");
    port.SetOldStatus(0x5000, Counting(0x40));
    StartAll();
    std::atomic<bool> running{true};
    std::thread frames([&] {
        uint16_t n = 0;
        while (running) {
            port.Receive(Binary(static_cast<uint16_t>(0x4000 + (n++ % 8)), "NUM310", 0x80, Counting(1)));
            port.Receive(Text(";a=1000;t=KVNX310;sl=1"));
        }
    });
    for (int i = 0; i < 200; ++i) {
        status.ForgetAllModules();
        Listed();
        table.GetProperties("*");
        if (i % 50 == 0) Step();
    }
    running = false;
    frames.join();
    ASSERT_TRUE(Eventually([] { return !engine::FrameReceivedEvent().IsSet(); }));
    const size_t requests = SentCount(kStatusRequest);
    const int scans = port.Scans();
    status.ForgetAllModules();
    EXPECT_EQ(table.GetModuleCount(), 0u);
    // The next cycle, well within 15 s, sends a status request and runs a detection.
    Step();
    EXPECT_EQ(SentCount(kStatusRequest), requests + 1);
    EXPECT_EQ(port.Scans(), scans + 1);
    EXPECT_EQ(Kind(0x5000), ModuleKind::Old);
}

TEST_F(StatusEngineTest, StopEndsADetectionInProgress) {
    port.BlockScans();
    StartServer();
    status.Start(port, dir.File("Vantoris.ini"), engine::ModuleStatusTimes{});
    clock.AdvanceMs(250);
    ASSERT_TRUE(port.ScanBlocked().Wait(5000));
    Feed(Text(";a=1000;t=KVNX310"));
    auto stopped = std::async(std::launch::async, [&] { status.Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(status.Running());
    EXPECT_EQ(table.GetModuleCount(), 0u);
    // The status links were let go: another client may map the addresses now.
    platform::ComPtr<platform::IEngineLink> client;
    ASSERT_EQ(server.ClassFactory()->CreateInstance(nullptr, platform::IEngineLink::kIID, client.ReceiveVoid()),
              platform::S_OK);
    auto sink = platform::MakeCom<NullSink>();
    EXPECT_EQ(client->MapAddress(ADDRESS_STATUS_SINK1, 0, sink.Get()), platform::S_OK);
    EXPECT_EQ(client->MapAddress(ADDRESS_STATUS_SINK2, 0, sink.Get()), platform::S_OK);
}

TEST(ModuleStatusTimesTest, DividedShortensEveryPeriodButKeepsTheTextPollInSeconds) {
    const engine::ModuleStatusTimes t = engine::ModuleStatusTimes{}.Divided(10);
    EXPECT_EQ(t.cycleMs, 100);
    EXPECT_EQ(t.statusRequestMs, 1500);
    EXPECT_EQ(t.binaryOfflineMs, 2500);
    EXPECT_EQ(t.oldOfflineMs, 3500);
    EXPECT_EQ(t.disconnectMs, 6000);
    EXPECT_EQ(t.textPollMs, 30000);
    EXPECT_EQ(engine::ModuleStatusTimes{}.Divided(1000).textPollMs, 1000);
}

}  // namespace
