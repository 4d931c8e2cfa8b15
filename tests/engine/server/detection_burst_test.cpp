// The old-style detection burst and the status round before it, on a scripted
// line: the engine's status engine and COM server on the serial port, a sink
// mapped on 0x2999 with keep-allocation. The burst takes every byte until its
// own silence for an address, so it goes only once the modules' answers to
// a status request or a text poll have come (the line was silent for their
// wait), and no reply goes while it takes its answers. The status engine does
// not wait for that silence: it goes on with its cycle and tries the
// detection again in the next one.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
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
// A text-status module answers its text poll this long after the poll's echo.
constexpr auto kTextAnswerAfter = std::chrono::milliseconds(70);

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
// Binary-status module 4000's status frame (31 bytes to 0xDF01).
const std::vector<uint8_t> kBinaryStatus = [] {
    std::vector<uint8_t> f(31, 0);
    BusFrame::PutAddress(f.data(), ADDRESS_STATUS_SINK1);
    f[BusFrame::kLength] = static_cast<uint8_t>(f.size());
    f[3] = 0x80;
    f[4] = 0x40;
    f[5] = 0x00;
    const std::string type = "NUM310";
    std::copy(type.begin(), type.end(), f.begin() + 6);
    return linktest::WithChecksum(f);
}();
// The text poll of text-status module 1000: no reply buffer; the module
// answers with its status text.
const std::vector<uint8_t> kTextPoll = linktest::WithChecksum({0x10, 0x00, 0x09, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0});
// Old-style module 4010's answer to the type request.
const std::vector<uint8_t> kTypeReply = linktest::Reply({'D', 'I', 'O', '3', '1', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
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
    size_t TypeRequests() const { return TypeRequestAddresses().size(); }
    std::vector<uint16_t> TypeRequestAddresses() const {
        std::vector<uint16_t> to;
        for (const auto& [at, f] : frames)
            if (BusFrame::IsRequest(f.data(), CMD_READ_TYPE)) to.push_back(BusFrame::Address(f.data()));
        return to;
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
    using Answer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& frame)>;

    void SetUp() override {
        FrameReceivedEvent().Reset();
        bus.SetResponder([this](const std::vector<uint8_t>& frame) {
            Answer answer;
            {
                std::lock_guard lock(mutex_);
                sent_.emplace_back(Clock::now(), frame);
                answer = answer_;
            }
            return answer ? answer(frame) : std::vector<uint8_t>{};
        });
        ComBusPortLimits limits;
        limits.statusAnswersMs = kAnswersWaitMs;
        limits.allocateMs = kAllocateMs;
        // The port's line tells when the port wrote its 0xFE, and lets the
        // modules answer it once its echo is on the line.
        auto opener = [this](std::string*) -> std::unique_ptr<platform::SerialLine> {
            const auto burst = [](const uint8_t* data, size_t count) { return count == 1 && data[0] == 0xFE; };
            return std::make_unique<linktest::HookedLine>(
                bus.TakeLine(),
                [this, burst](const uint8_t* data, size_t count) {
                    if (!burst(data, count)) return;
                    std::lock_guard lock(mutex_);
                    bursts_.push_back(Clock::now());
                    pcBytesBeforeBurst_ = bus.PcByteCount();
                },
                [this, burst](const uint8_t* data, size_t count) {
                    if (!burst(data, count)) return;
                    std::vector<uint8_t> answers;
                    size_t before = 0;
                    {
                        std::lock_guard lock(mutex_);
                        answers = burstAnswers_;
                        before = pcBytesBeforeBurst_;
                    }
                    if (answers.empty()) return;
                    // The bus echoes each byte as it takes it: once it has taken
                    // the 0xFE its echo is on the line. A sync the port wrote
                    // before may still come first.
                    for (size_t taken = before + 1;; ++taken) {
                        ASSERT_TRUE(bus.WaitPcBytes(taken, 5000)) << "the 0xFE was not echoed";
                        if (bus.PcBytes()[taken - 1] == 0xFE) break;
                    }
                    bus.Inject(answers);
                });
        };
        port = std::make_unique<CComBusPort>("COM1", ini.Path(), opener, limits);
        ASSERT_TRUE(engine_test::StartWithTheSink(*port, server, link, sink.Get()));
    }
    void TearDown() override {
        status.Stop();
        if (link) link->MapAddress(0, 0, nullptr);
        link.Reset();
        server.Stop();
        if (port) port->Close();
        FrameReceivedEvent().Reset();
    }

    // The status engine; its first round at once: the status request, then the detection.
    void StartStatus(const ModuleStatusTimes& times = {}) { status.Start(*port, ini.Path(), times); }
    // What the scripted modules answer each frame the PC sends.
    void SetAnswer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // What the old-style modules answer a burst with, put on the line right
    // after its 0xFE's echo.
    void AnswerBursts(std::vector<uint8_t> raw) {
        std::lock_guard lock(mutex_);
        burstAnswers_ = std::move(raw);
    }

    // When the PC sent its status requests (after their echo).
    std::vector<Clock::time_point> StatusRequests() {
        std::lock_guard lock(mutex_);
        std::vector<Clock::time_point> at;
        for (const auto& [when, frame] : sent_)
            if (frame == kStatusRequest) at.push_back(when);
        return at;
    }
    std::optional<Clock::time_point> Requested() {
        const std::vector<Clock::time_point> at = StatusRequests();
        return at.empty() ? std::nullopt : std::optional<Clock::time_point>(at.front());
    }
    // When the port wrote its 0xFE bytes.
    std::vector<Clock::time_point> Bursts() {
        std::lock_guard lock(mutex_);
        return bursts_;
    }
    // When the PC's 0xFE was first seen, polled every millisecond until `until`.
    std::optional<Clock::time_point> BurstSeenBy(Clock::time_point until) {
        for (;;) {
            if (PcLine(bus.PcBytes()).burst) return Clock::now();
            if (Clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The status engine's 'm' lines too.
    linktest::CapturedLog log{"+pm"};
    linktest::TempIni ini;
    linktest::ScriptedBus bus;
    engine_test::TimedLine line{bus};
    std::unique_ptr<CComBusPort> port;
    CModuleTable table;
    CComServer server{table};
    CModuleStatusEngine status{table};
    platform::ComPtr<platform::IEngineLink> link;
    platform::ComPtr<engine_test::AnsweringSink> sink = platform::MakeCom<engine_test::AnsweringSink>();

private:
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, std::vector<uint8_t>>> sent_;
    std::vector<Clock::time_point> bursts_;
    Answer answer_;
    std::vector<uint8_t> burstAnswers_;
    size_t pcBytesBeforeBurst_ = 0;
};

class DetectionBurstTest : public DetectionBurstFixture, public ::testing::WithParamInterface<Row> {};

// No 0xFE before the status answers' wait has ended since the line's last
// byte; what comes meanwhile is handled as frames (the late answer listed,
// the question after it answered), no ghost is probed, and a reply waits for
// the burst's end.
TEST_P(DetectionBurstTest, TheBurstWaitsForTheStatusAnswersAndTakesOnlyItsOwn) {
    const Row& row = GetParam();
    StartStatus();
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
            // A question that comes while another frame is distributed is
            // left to its module's resend.
            ASSERT_TRUE(Eventually([] { return !FrameReceivedEvent().IsSet(); }, 10000));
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
// status every 300 ms): the burst is not sent at all, the frames are handled
// meanwhile, and once a whole detection period has passed without a burst
// the engine says so.
TEST_F(DetectionBurstFixture, AStatusRoundThatDoesNotEndPutsTheBurstOff) {
    const ModuleStatusTimes times = ModuleStatusTimes{}.Divided(10);
    StartStatus(times);
    ASSERT_TRUE(Eventually([&] { return Requested().has_value(); }, 10000)) << "no status request";
    const auto given = [&] { return log.Count("Net: old PNP not issued: the status answers went on for [") > 0; };
    const Clock::time_point until = *Requested() + std::chrono::milliseconds(times.detectionMs * 3);
    while (!given() && Clock::now() < until) {
        bus.Inject(Marked(kLateAnswer));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(given()) << log.Text();
    EXPECT_GE(Clock::now() - *Requested(), std::chrono::milliseconds(times.detectionMs));
    const PcLine line(bus.PcBytes());
    EXPECT_FALSE(line.burst) << "the burst went into the answers";
    EXPECT_EQ(log.Count("Issue old PNPType request"), 0);
    EXPECT_EQ(table.GetProperties("1000/t"), std::optional<std::string>("KVNX310"));
}

// Other modules keep the line busy (a frame every 150 ms on average to an
// address nobody maps, never 300 ms apart) and binary-status module 4000
// answers each status request 20 ms after its echo: the answers' silence
// never comes, so the detection waits, while the status requests keep their
// period and the module stays online.
TEST_F(DetectionBurstFixture, OnALineThatIsNeverSilentTheStatusRequestsKeepTheirPeriod) {
    constexpr std::array<int, 8> kGapsMs{60, 250, 140, 90, 210, 150, 120, 180};
    constexpr auto kBusyFor = std::chrono::seconds(15);
    constexpr uint16_t kNobodysAddress = 0x3000;
    const ModuleStatusTimes times = ModuleStatusTimes{}.Divided(10);
    SetAnswer([this](const std::vector<uint8_t>& frame) {
        if (frame == kStatusRequest) line.At(Clock::now() + std::chrono::milliseconds(20), Marked(kBinaryStatus));
        return std::vector<uint8_t>{};
    });
    const Clock::time_point begin = Clock::now();
    Clock::time_point at = begin;
    for (uint32_t n = 0; at - begin < kBusyFor; ++n) {
        at += std::chrono::milliseconds(kGapsMs[n % kGapsMs.size()]);
        line.At(at, Marked(linktest::Request12(kNobodysAddress, 0x0801, 0x0A, n)));
    }
    StartStatus(times);
    std::this_thread::sleep_until(at);
    ASSERT_TRUE(line.Drained(std::chrono::seconds(5)));
    const Clock::time_point end = Clock::now();
    status.Stop();

    const std::vector<Clock::time_point> requests = StatusRequests();
    ASSERT_GE(requests.size(), 2u) << log.Text();
    Clock::duration longest{};
    for (size_t i = 1; i < requests.size(); ++i) longest = std::max(longest, requests[i] - requests[i - 1]);
    EXPECT_LE(longest, std::chrono::milliseconds(2100))
        << requests.size() << " status requests, the longest gap "
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    EXPECT_LE(end - requests.back(), std::chrono::milliseconds(2100)) << "the status requests stopped";
    EXPECT_EQ(log.Count("Module offline addr[4000]"), 0) << log.Text();
    const auto periods = (end - begin) / std::chrono::milliseconds(times.detectionMs);
    EXPECT_LE(log.Count("Net: old PNP not issued"), periods) << log.Text();
    EXPECT_EQ(log.Count("Issue old PNPType request"), 0) << "the burst went into the line's frames";
    std::printf("%zu status requests in %.1f s, the longest gap %lld ms; %d 'not issued' line(s)\n",
                requests.size(), std::chrono::duration<double>(end - begin).count(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()),
                log.Count("Net: old PNP not issued"));
}

// A text poll's answer is waited for as a status request's answers are: a
// detection tried at once after the poll, and again as the status engine's
// cycles would, goes only once the line has been silent for the answers' wait
// after the module's answer, and takes no ghost from it.
TEST_F(DetectionBurstFixture, ATextPollsAnswerIsWaitedForBeforeTheBurst) {
    SetAnswer([this](const std::vector<uint8_t>& frame) {
        if (frame == kTextPoll) line.At(Clock::now() + kTextAnswerAfter, Marked(kLateAnswer), "answer");
        return std::vector<uint8_t>{};
    });
    ASSERT_EQ(port->Transact(kTextPoll.data(), nullptr), BUS_OK);
    EXPECT_EQ(port->ScanOldPnp(), OldPnpScan::PutOff) << "the burst went right after the poll";
    const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    while (Bursts().empty() && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port->ScanOldPnp();
    }
    ASSERT_FALSE(Bursts().empty()) << log.Text();
    const std::optional<Clock::time_point> answered = line.Sent("answer");
    ASSERT_TRUE(answered);
    EXPECT_GE(Bursts().front() - *answered, std::chrono::milliseconds(kAnswersWaitMs - 2))
        << "the burst went "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Bursts().front() - *answered).count()
        << " ms after the answer";
    EXPECT_EQ(log.Count("Removing ghost module"), 0) << log.Text();
    EXPECT_EQ(PcLine(bus.PcBytes()).TypeRequests(), 0u) << "a ghost was probed";
}

// A burst answer that forms an address which a sink on this engine maps with
// keep-allocation (here the service's 0x2999, as a module's frame to it
// falling into the burst gives) is no module: the engine asks it nothing,
// while the old-style module answering beside it is examined, and a frame to
// the sink still reaches it.
TEST_F(DetectionBurstFixture, ABurstAddressMappedWithKeepAllocationIsNotAsked) {
    SetAnswer([](const std::vector<uint8_t>& frame) {
        if (BusFrame::IsRequest(frame.data(), CMD_READ_TYPE) && BusFrame::Address(frame.data()) == 0x4010)
            return Marked(kTypeReply);
        return std::vector<uint8_t>{};
    });
    AnswerBursts({0x29, 0x99, 0x40, 0x10});
    EXPECT_EQ(port->ScanOldPnp(), OldPnpScan::Issued);
    ASSERT_EQ(Bursts().size(), 1u) << log.Text();
    EXPECT_EQ(PcLine(bus.PcBytes()).TypeRequestAddresses(), (std::vector<uint16_t>{0x4010}));
    EXPECT_EQ(log.Count("Old PNP: [2999] is mapped on this engine: not examined"), 1) << log.Text();
    ASSERT_EQ(port->OldPnpCount(), 1);
    EXPECT_EQ(port->OldPnpEntry(0).address, 0x4010);
    EXPECT_EQ(std::string(port->OldPnpEntry(0).type), "DIO310");
    EXPECT_TRUE(sink->Frames().empty()) << "the sink was asked for a type";

    // Once the type request's echo has been distributed: a question that
    // comes while another frame is distributed is left to its module's resend.
    ASSERT_TRUE(Eventually([] { return !FrameReceivedEvent().IsSet(); }, 10000));
    bus.Inject(Marked(kQuestion));
    ASSERT_TRUE(sink->WaitFrames(1)) << log.Text();
    EXPECT_EQ(sink->Frames(), (std::vector<std::vector<uint8_t>>{kQuestion}));
}

}  // namespace
