// The old-style detection burst and the status round before it, on a scripted
// line: the engine's status engine and COM server on the serial port, a sink
// mapped on 0x2999 with keep-allocation. The burst takes every byte until its
// own silence for an address, so it goes only once the modules' answers to
// the status request have come (the line was silent for their wait), and no
// reply goes while it takes its answers.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "engine/link/frame_distribution.h"
#include "engine/server/com_server.h"
#include "engine/server/module_status_engine.h"
#include "engine/server/module_table.h"
#include "engineclient/bus_frame.h"
#include "tests/engine/link/link_test_support.h"
#include "tests/engine/server/scripted_line_server.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;
using linktest::Eventually;
using linktest::Marked;

// The status answers' wait of these rows: long beside the script's own
// delays, so that a loaded machine does not end it early.
constexpr int64_t kAnswersWaitMs = 1000;
// The late answer comes this long after the status request, unless the burst
// has gone before (then at once, as the field saw it: 50 ms after the 0xFE).
// The bound of an allocation, and so of the whole wait for the answers.
constexpr int64_t kAllocateMs = 3000;
constexpr auto kLateAnswerAfter = std::chrono::milliseconds(150);
constexpr auto kQuestionAfterTheAnswer = std::chrono::milliseconds(20);

const std::vector<uint8_t> kStatusRequest{0xDF, 0x00, 0x04, 0xE3};
// Reel host 1000's text status, and its question to the database service.
const std::vector<uint8_t> kLateAnswer = [] {
    const std::string pairs = ";a=1000;t=KVNX310";
    std::vector<uint8_t> f{ADDRESS_STATUS_SINK2 >> 8, ADDRESS_STATUS_SINK2 & 0xFF, 0};
    f.insert(f.end(), pairs.begin(), pairs.end());
    f.push_back(0);
    f[BusFrame::kLength] = static_cast<uint8_t>(f.size());
    return linktest::WithChecksum(f);
}();
const std::vector<uint8_t> kQuestion = linktest::Request12(ADDRESS_DATABASE, 0x0801, 0x0A, 1001);
// A client's own frame to 0x0000.
const std::vector<uint8_t> kClientsReply = linktest::Reply({0x01, 0x42});

// What the PC wrote: its frames (with where each begins) and where its first
// 0xFE outside a frame is.
struct PcLine {
    std::vector<std::pair<size_t, std::vector<uint8_t>>> frames;
    std::optional<size_t> burst;

    explicit PcLine(const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> frame;
        size_t begin = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const uint8_t b = bytes[i];
            if (frame.empty() && b >= 0xF0) {
                if (b == 0xFE && !burst) burst = i;
                continue;
            }
            if (frame.empty()) begin = i;
            frame.push_back(b);
            if (frame.size() > 3 && frame.size() == frame[BusFrame::kLength]) {
                frames.emplace_back(begin, frame);
                frame.clear();
            }
        }
    }
    std::optional<size_t> Find(const std::vector<uint8_t>& frame) const {
        for (const auto& [at, f] : frames)
            if (f == frame) return at;
        return std::nullopt;
    }
    size_t TypeRequests() const {
        size_t n = 0;
        for (const auto& [at, f] : frames) n += BusFrame::IsRequest(f.data(), CMD_READ_TYPE) ? 1 : 0;
        return n;
    }
};

enum class During {
    Nothing,            // no module answers
    ALateAnswer,        // reel host 1000 answers late, then asks its question
    AClientsReply,      // a client sends a frame to 0x0000 once the burst went
};

struct Row {
    const char* name;
    During during;
};

void PrintTo(const Row& r, std::ostream* out) { *out << r.name; }

class DetectionBurstFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FrameReceivedEvent().Reset();
        bus.SetResponder([this](const std::vector<uint8_t>& frame) {
            if (frame == kStatusRequest) {
                std::lock_guard lock(mutex_);
                if (!requested_) requested_ = Clock::now();
            }
            return std::vector<uint8_t>{};
        });
        ComBusPortLimits limits;
        limits.statusAnswersMs = kAnswersWaitMs;
        limits.allocateMs = kAllocateMs;
        port = std::make_unique<CComBusPort>("COM1", ini.Path(), bus.Opener(), limits);
        ASSERT_TRUE(engine_test::StartWithTheSink(*port, server, link, sink.Get()));
        // Its first round at once: the status request, then the detection.
        status.Start(*port, ini.Path(), ModuleStatusTimes{});
    }
    void TearDown() override {
        status.Stop();
        if (link) link->MapAddress(0, 0, nullptr);
        link.Reset();
        server.Stop();
        if (port) port->Close();
        FrameReceivedEvent().Reset();
    }

    std::optional<Clock::time_point> Requested() {
        std::lock_guard lock(mutex_);
        return requested_;
    }
    // When the PC's 0xFE was first seen, polled every millisecond until `until`.
    std::optional<Clock::time_point> BurstSeenBy(Clock::time_point until) {
        for (;;) {
            if (PcLine(bus.PcBytes()).burst) return Clock::now();
            if (Clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    linktest::CapturedLog log;
    linktest::TempIni ini;
    linktest::ScriptedBus bus;
    std::unique_ptr<CComBusPort> port;
    CModuleTable table;
    CComServer server{table};
    CModuleStatusEngine status{table};
    platform::ComPtr<platform::IEngineLink> link;
    platform::ComPtr<engine_test::AnsweringSink> sink = platform::MakeCom<engine_test::AnsweringSink>();

private:
    std::mutex mutex_;
    std::optional<Clock::time_point> requested_;
};

class DetectionBurstTest : public DetectionBurstFixture, public ::testing::WithParamInterface<Row> {};

// No 0xFE before the status answers' wait has ended since the line's last
// byte; what comes meanwhile is handled as frames (the late answer listed,
// the question after it answered), no ghost is probed, and a reply waits for
// the burst's end.
TEST_P(DetectionBurstTest, TheBurstWaitsForTheStatusAnswersAndTakesOnlyItsOwn) {
    const Row& row = GetParam();
    ASSERT_TRUE(Eventually([&] { return Requested().has_value(); }, 10000)) << "no status request";
    const Clock::time_point requested = *Requested();
    std::optional<Clock::time_point> burst;
    std::future<int> reply;
    switch (row.during) {
        case During::Nothing:
            break;
        case During::ALateAnswer:
            burst = BurstSeenBy(requested + kLateAnswerAfter);
            bus.Inject(Marked(kLateAnswer));
            std::this_thread::sleep_for(kQuestionAfterTheAnswer);
            bus.Inject(Marked(kQuestion));
            break;
        case During::AClientsReply:
            burst = BurstSeenBy(requested + std::chrono::seconds(10));
            reply = std::async(std::launch::async, [&] {
                uint8_t length = 0;
                return static_cast<int>(
                    link->Transact(static_cast<uint8_t>(kClientsReply.size()), kClientsReply.data(), &length, nullptr));
            });
            break;
    }
    if (!burst) burst = BurstSeenBy(Clock::now() + std::chrono::seconds(10));
    ASSERT_TRUE(burst) << "no burst";
    ASSERT_TRUE(Eventually([&] { return log.Count("Examine old PNPType") > 0; }, 10000)) << log.Text();
    if (reply.valid()) {
        ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(reply.get(), platform::S_OK);
    }

    EXPECT_GE(*burst - requested, std::chrono::milliseconds(kAnswersWaitMs - 2)) << "the burst went during the wait";
    EXPECT_EQ(log.Count("Examine old PNPType 0 item(s)"), 1) << log.Text();
    EXPECT_EQ(log.Count("Removing ghost module"), 0) << log.Text();
    const PcLine line(bus.PcBytes());
    EXPECT_EQ(line.TypeRequests(), 0u) << "a ghost was probed";
    ASSERT_TRUE(line.burst);
    if (row.during == During::ALateAnswer) {
        EXPECT_EQ(table.GetProperties("1000/t"), std::optional<std::string>("KVNX310"))
            << "the late answer was not taken as a frame";
        EXPECT_EQ(sink->Frames(), (std::vector<std::vector<uint8_t>>{kQuestion}));
        const std::optional<size_t> answered = line.Find(engine_test::AnswerTo(kQuestion));
        ASSERT_TRUE(answered) << "the question was not answered";
        EXPECT_LT(*answered, *line.burst);
    }
    if (row.during == During::AClientsReply) {
        const std::optional<size_t> sent = line.Find(kClientsReply);
        ASSERT_TRUE(sent);
        EXPECT_GT(*sent, *line.burst);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DetectionBurstTest,
                         ::testing::Values(Row{"NoAnswerComes", During::Nothing},
                                           Row{"ALateAnswerAndAQuestionAfterIt", During::ALateAnswer},
                                           Row{"AClientsReplyDuringTheBurst", During::AClientsReply}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A line that never falls silent for the answers' wait (here a module's
// status every 300 ms): the burst is not sent at all once the allocation's
// bound has passed, and the frames are handled meanwhile.
TEST_F(DetectionBurstFixture, AStatusRoundThatDoesNotEndPutsTheBurstOff) {
    ASSERT_TRUE(Eventually([&] { return Requested().has_value(); }, 10000)) << "no status request";
    const auto given = [&] { return log.Count("Net: old PNP not issued: the status answers went on for [") > 0; };
    const Clock::time_point until = *Requested() + std::chrono::milliseconds(kAllocateMs * 3);
    while (!given() && Clock::now() < until) {
        bus.Inject(Marked(kLateAnswer));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(given()) << log.Text();
    EXPECT_GE(Clock::now() - *Requested(), std::chrono::milliseconds(kAllocateMs));
    const PcLine line(bus.PcBytes());
    EXPECT_FALSE(line.burst) << "the burst went into the answers";
    EXPECT_EQ(log.Count("Issue old PNPType request"), 0);
    EXPECT_EQ(table.GetProperties("1000/t"), std::optional<std::string>("KVNX310"));
}

}  // namespace
