// The serial port's received frames while distribution is held (a sink that
// takes its time): every frame a module waits for is distributed once and in
// order, a full queue gives up status frames and frames nobody maps first,
// and a request waits until every queued frame has been distributed.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "engineclient/bus_frame.h"
#include "link_test_support.h"
#include "patient_limits.h"

namespace {

using namespace engine;
using linktest::Marked;
using linktest::WithChecksum;

// What a frame is for the queue: a transaction record to the mapped service
// address, a status frame, or a frame to an address nobody maps.
enum class Kind { Record, Status, Unmapped };

constexpr uint16_t kUnmapped = 0x7777;
constexpr uint16_t kRequestAddress = 0x4000;

// A frame of its kind carrying its place in the arrival order.
std::vector<uint8_t> FrameOf(Kind kind, uint16_t tag) {
    std::vector<uint8_t> f;
    switch (kind) {
        case Kind::Record:
            f.assign(63, 0);
            f[0] = 0x29, f[1] = 0x99, f[3] = 0xD0;
            break;
        case Kind::Status:
            f = {0xDF, static_cast<uint8_t>(tag % 2 ? 0x01 : 0x02), 8, 0x31, 0, 0, 0, 0};
            break;
        case Kind::Unmapped:
            f = {kUnmapped >> 8, kUnmapped & 0xFF, 8, 0x31, 0, 0, 0, 0};
            break;
    }
    f[2] = static_cast<uint8_t>(f.size());
    f[4] = static_cast<uint8_t>(tag >> 8);
    f[5] = static_cast<uint8_t>(tag & 0xFF);
    return WithChecksum(f);
}

uint16_t TagOf(const std::vector<uint8_t>& frame) {
    return static_cast<uint16_t>(frame[4] << 8 | frame[5]);
}

bool IsDroppable(Kind k) { return k != Kind::Record; }

// The service address is mapped for the test, as the COM server counts it.
struct MappedServiceAddress {
    MappedServiceAddress() { CountMappedAddress(ADDRESS_DATABASE, +1); }
    ~MappedServiceAddress() { CountMappedAddress(ADDRESS_DATABASE, -1); }
};

struct QueueCase {
    const char* name;
    std::vector<Kind> frames;  // in arrival order; the first is held in distribution
};

// A pattern repeated to the number of frames.
std::vector<Kind> Repeat(const std::vector<Kind>& pattern, size_t n) {
    std::vector<Kind> out;
    while (out.size() < n) out.push_back(pattern[out.size() % pattern.size()]);
    return out;
}

class ReceivedFrameQueueTest : public ::testing::TestWithParam<QueueCase> {
protected:
    void SetUp() override { FrameReceivedEvent().Reset(); }
    void TearDown() override {
        hold.Set();
        distributing = false;
        if (distributor.joinable()) distributor.join();
        if (port) port->Close();
        SetFrameDistributor(nullptr);
        FrameReceivedEvent().Reset();
    }
    // The engine's distribution thread with the seam: each frame is recorded
    // (with the bytes the port had written by then) once hold is set.
    void StartHeldDistribution() {
        SetFrameDistributor([this](const uint8_t* frame) {
            if (BusFrame::Address(frame) == kRequestAddress) return;  // the request's own echo
            inDistribution.Set();
            hold.Wait();
            std::lock_guard lock(mutex);
            distributed.emplace_back(frame, frame + frame[2]);
            pcBytesWhenDistributed.push_back(bus.PcByteCount());
        });
        distributing = true;
        distributor = std::thread([this] {
            while (distributing)
                if (FrameReceivedEvent().Wait(5)) DistributeReceivedFrames(*port);
        });
    }
    uint32_t GoodFrames() {
        BusStatistics s{};
        port->GetStatistics(&s);
        return s.goodFrames;
    }

    MappedServiceAddress mapped;
    linktest::CapturedLog log;
    linktest::TempIni ini;
    linktest::ScriptedBus bus;
    std::unique_ptr<CComBusPort> port;
    platform::Event hold{true};
    platform::Event inDistribution{true};
    std::atomic<bool> distributing{false};
    std::thread distributor;
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> distributed;
    std::vector<size_t> pcBytesWhenDistributed;
};

TEST_P(ReceivedFrameQueueTest, FramesQueueInOrderAndAFullQueueGivesUpWhatNobodyWaitsFor) {
    const std::vector<Kind>& kinds = GetParam().frames;
    // The scripted bus and the port's threads may run late on a loaded
    // machine: no wait of the port ends before its bytes have come.
    port = std::make_unique<CComBusPort>("COM1", ini.Path(), bus.Opener(), linktest::PatientLimits());
    ASSERT_TRUE(port->Open());
    ASSERT_TRUE(linktest::Eventually([&] { return port->CurrentRxState() == RX_IDLE; }, 20000));
    StartHeldDistribution();

    bus.Inject(Marked(FrameOf(kinds[0], 0)));
    ASSERT_TRUE(inDistribution.Wait(20000));
    std::vector<uint8_t> rest;
    for (size_t i = 1; i < kinds.size(); ++i) {
        const auto f = Marked(FrameOf(kinds[i], static_cast<uint16_t>(i)));
        rest.insert(rest.end(), f.begin(), f.end());
    }
    bus.Inject(rest);
    ASSERT_TRUE(linktest::Eventually([&] { return GoodFrames() == kinds.size(); }, 20000));
    // A request meanwhile waits: nothing of it goes out while frames are queued.
    auto request = std::async(std::launch::async, [&] {
        return port->Transact(linktest::Request12(kRequestAddress, 0x0802, 0x15).data(), nullptr);
    });
    EXPECT_EQ(request.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    hold.Set();
    ASSERT_EQ(request.get(), BUS_OK);
    const size_t capacity = CReceivedFrameQueue::kCapacity;
    const size_t droppedCount = kinds.size() - 1 > capacity ? kinds.size() - 1 - capacity : 0;

    // What the rule keeps: the oldest droppable frames go first, and only when
    // none is queued or arriving do others go, the oldest first.
    std::vector<bool> kept(kinds.size(), true);
    size_t droppable = 0;
    for (size_t i = 1; i < kinds.size(); ++i) droppable += IsDroppable(kinds[i]) ? 1 : 0;
    const size_t droppableGone = std::min(droppedCount, droppable);
    for (size_t i = 1, gone = 0; i < kinds.size() && gone < droppableGone; ++i) {
        if (IsDroppable(kinds[i])) kept[i] = false, ++gone;
    }
    std::vector<uint16_t> lost;
    for (size_t i = 1, gone = droppableGone; i < kinds.size() && gone < droppedCount; ++i) {
        if (kept[i]) kept[i] = false, ++gone, lost.push_back(static_cast<uint16_t>(i));
    }
    std::vector<uint16_t> expected;
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kept[i]) expected.push_back(static_cast<uint16_t>(i));

    std::vector<uint16_t> tags;
    {
        std::lock_guard lock(mutex);
        for (const auto& f : distributed) tags.push_back(TagOf(f));
        // The request's first byte went out after the last queued frame's distribution.
        for (size_t bytes : pcBytesWhenDistributed) EXPECT_EQ(bytes, 0u);
    }
    EXPECT_EQ(tags, expected);
    const DroppedFrames dropped = port->GetDroppedFrames();
    EXPECT_EQ(dropped.statusOrUnmapped, droppableGone);
    EXPECT_EQ(dropped.others, lost.size());
    // Only a frame somebody waits for is worth a '*' line, with its destination.
    const std::string text = log.Text();
    EXPECT_EQ(log.Count("-*-Net: frame to [2999] dropped: 64 frames wait for distribution"),
              static_cast<int>(lost.size()))
        << text;
    EXPECT_EQ(log.Count("-*-"), static_cast<int>(lost.size())) << text;
    EXPECT_TRUE(linktest::Eventually([] { return !FrameReceivedEvent().IsSet(); }));
}

using K = Kind;
INSTANTIATE_TEST_SUITE_P(
    Mixes, ReceivedFrameQueueTest,
    ::testing::Values(
        // 100 frames, 35 more than the queue holds: only status and unmapped ones go.
        QueueCase{"HundredMixedFrames",
                  Repeat({K::Record, K::Status, K::Status, K::Unmapped, K::Status, K::Record, K::Status,
                          K::Unmapped, K::Status, K::Status},
                         100)},
        // Nothing but records: the oldest queued ones go, each with its line.
        QueueCase{"RecordsOnly", Repeat({K::Record}, 70)},
        // A status frame arriving at a queue full of records is the one that goes.
        QueueCase{"StatusFrameAtAQueueOfRecords", [] {
                      std::vector<Kind> k = Repeat({K::Record}, 65);
                      k.push_back(K::Status);
                      return k;
                  }()},
        QueueCase{"WithinTheQueue", Repeat({K::Record, K::Status}, 40)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The line after the asked frame, as the receive thread tells the queue of it,
// and the last look before the reply; no port, no threads.
enum class Op {
    Start,  // a frame to the service address: its address is complete
    End,    // that frame completes
    Cut,    // that frame is cut after 5 bytes
    Look,   // the last look before the reply
};

struct LineCase {
    const char* name;
    bool askersOwn;  // the frame on the line has the asked frame's bytes
    std::vector<Op> line;
    bool withheld;   // what the look found
    bool coming;     // ... a frame not complete yet
    bool cut;        // ... a frame cut
    bool queued;     // the frame, once complete, waits for its own distribution
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LineMarkTest : public ::testing::TestWithParam<LineCase> {
protected:
    void SetUp() override {
        FrameReceivedEvent().Reset();
        CountMappedAddress(ADDRESS_DATABASE, +1, platform::MAP_KEEP_ALLOCATION);
    }
    void TearDown() override {
        CountMappedAddress(ADDRESS_DATABASE, -1, platform::MAP_KEEP_ALLOCATION);
        FrameReceivedEvent().Reset();
    }
    linktest::CapturedLog log;
};

TEST_P(LineMarkTest, AFrameCountsFromItsSecondByteAndItsEndSettlesIt) {
    const LineCase& c = GetParam();
    const std::vector<uint8_t> asked = linktest::Request12(ADDRESS_DATABASE, 0x0801, 0x0A, 1001);
    const std::vector<uint8_t> other =
        c.askersOwn ? asked : linktest::Request12(ADDRESS_DATABASE, 0x0801, 0x0A, 1002);
    CReceivedFrameQueue queue;
    uint8_t taken[kReceiveBufferSize] = {};
    ASSERT_TRUE(queue.Publish(asked.data()));
    ASSERT_TRUE(queue.Take(taken));
    bool found = false;
    bool queued = false;
    LineIntrusion seen;
    for (Op op : c.line) {
        switch (op) {
            case Op::Start:
                queue.NoteFrameStart(other.data());
                break;
            case Op::End:
                queued = queue.Publish(other.data());
                break;
            case Op::Cut:
                queue.NoteCutFrame(other.data(), 5);
                break;
            case Op::Look:
                found = queue.LookBeforeReply(&seen);
                break;
        }
    }
    EXPECT_EQ(found, c.withheld);
    EXPECT_EQ(seen.coming, c.coming);
    EXPECT_EQ(seen.cut, c.cut);
    EXPECT_EQ(queued, c.queued);
    queue.EndDistribution();
    EXPECT_EQ(queue.Take(taken), c.queued);
    if (c.queued) {
        EXPECT_EQ(std::vector<uint8_t>(taken, taken + taken[2]), other);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Line, LineMarkTest,
    ::testing::Values(
        LineCase{"AnotherQuestionComing", false, {Op::Start, Op::Look}, true, true, false, false},
        LineCase{"TheAskersResendComing", true, {Op::Start, Op::Look}, true, true, false, false},
        LineCase{"AnotherQuestionEndedBeforeTheLook", false, {Op::Start, Op::End, Op::Look}, true, false, false,
                 false},
        LineCase{"TheAskersResendEndedBeforeTheLook", true, {Op::Start, Op::End, Op::Look}, false, false, false,
                 false},
        LineCase{"AFrameComingCutBeforeTheLook", true, {Op::Start, Op::Cut, Op::Look}, true, false, true, false},
        // Withheld for it: the asker's resend is handed over (the kept reply answers it),
        // another module's is not, as any frame during a distribution.
        LineCase{"TheAskersResendEndedAfterTheLook", true, {Op::Start, Op::Look, Op::End}, true, true, false, true},
        LineCase{"AnotherQuestionEndedAfterTheLook", false, {Op::Start, Op::Look, Op::End}, true, true, false,
                 false}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

}  // namespace
