// The shared line: echo, reply timing, CTS, recording and line faults.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sim_fixture.h"

namespace simtest {
namespace {

using sim::kFlagCollision;
using sim::kFlagFramingError;
using sim::kSourcePc;

TEST_F(SimTest, EveryByteIsEchoedToThePcAndRecorded) {
    sim->AddModule("KVNX310");
    Begin();
    // Bytes no module answers, 0xFF included: each comes back once, in order.
    const std::vector<uint8_t> bytes{0xF5, 0xFF, 0x12, 0x34, 0x05, 0x00, 0xFF, 0x00};
    pc->Send(bytes);
    for (uint8_t expected : bytes) {
        auto b = pc->ReadByte(1000);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->byte, expected);
        EXPECT_FALSE(b->framingError);
    }
    // No byte goes before its slot, one byte time after the one before; a
    // wake later than that sends the ones whose slots it passed together.
    const auto rec = sim->Recording();
    ASSERT_EQ(rec.size(), bytes.size());
    for (size_t i = 0; i < rec.size(); ++i) {
        EXPECT_EQ(rec[i].byte, bytes[i]);
        EXPECT_EQ(rec[i].source, kSourcePc);
        if (i > 0) {
            EXPECT_GE(rec[i].ns, rec[i - 1].ns);
            EXPECT_GE(rec[i].ns - rec[0].ns, static_cast<int64_t>(i) * sim->Timing().byte.count());
        }
    }
}

TEST_F(SimTest, RequestIsAnsweredWithinTheReplyWindow) {
    sim->AddModule("KVNX310");
    Begin();
    auto r = pc->Transact(Request12(0x1000, CMD_READ_TYPE), true, 1000);
    ASSERT_TRUE(r.echoOk);
    ASSERT_TRUE(r.reply);
    // The line's own times: the reply completes within 50 ms of the request's echo.
    const auto frames = sim->Frames();
    ASSERT_GE(frames.size(), 2u);
    const auto& req = frames[frames.size() - 2];
    const auto& rep = frames.back();
    EXPECT_EQ(req.Address(), 0x1000);
    EXPECT_EQ(rep.Address(), ADDRESS_REPLY);
    EXPECT_GT(rep.startNs, req.endNs);
    EXPECT_LT(rep.endNs - req.endNs, 50'000'000);
    EXPECT_EQ(rep.source, 0x1000);
}

// A reply cut by the PC's read deadline (here the line stands still, on the
// test's own clock, with six of its bytes on the line): the bytes already read
// are the start of the frame the next read completes, not lost.
TEST(SimReadTest, AReplyCutByTheReadsDeadlineIsCompletedByTheNextRead) {
    sim::CSimulator bus(sim::SimTiming::Real(), sim::CSimulator::ManualClock{});
    bus.AddModule("KVNX310");
    sim::CScriptedPc pc(bus.OpenSocketPair());
    bus.RunFor(std::chrono::seconds(1));  // the module's start-up frames
    pc.Drain(50);
    const auto request = Request12(0x1000, CMD_READ_TYPE);
    auto replyBytes = [&] {
        size_t n = 0;
        for (const sim::LineByte& b : bus.Recording()) n += b.source == 0x1000;
        return n;
    };
    // The request and its echo, and the first six bytes of the reply.
    auto cutReply = [&] {
        const size_t until = replyBytes() + 6;
        pc.Send(request);
        for (int i = 0; i < 1000 && replyBytes() < until; ++i)
            bus.RunFor(std::chrono::microseconds(100));
        EXPECT_EQ(pc.ReadFrame(1000), request);
        EXPECT_FALSE(pc.ReadFrame(50));
    };
    cutReply();
    bus.RunFor(std::chrono::milliseconds(50));
    const auto reply = pc.ReadFrame(1000);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 20u);
    EXPECT_TRUE(FrameChecksumOk(reply->data(), reply->size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->data()) + 3), "KVNX310");
    // Cut again, and the PC goes on to its next transaction: that one starts afresh.
    cutReply();
    std::atomic<bool> done = false;
    std::thread line([&] {
        while (!done) bus.RunFor(std::chrono::microseconds(200));
    });
    const auto next = pc.Transact(request, true, 1000);
    done = true;
    line.join();
    EXPECT_TRUE(next.echoOk);
    ASSERT_TRUE(next.reply);
    EXPECT_EQ(*next.reply, *reply);
}

TEST_F(SimTest, SilentAddressGetsNoReply) {
    sim->AddModule("KVNX310");
    sim::ModuleConfig ghost;
    ghost.type = "QA410";
    ghost.silent = true;
    sim->AddModule(ghost);
    Begin();
    EXPECT_FALSE(pc->Transact(Request12(0x1234, CMD_READ_TYPE), true, 150).reply);  // nobody there
    EXPECT_FALSE(
        pc->Transact(Request12(0x2000, CMD_READ_TYPE), true, 150).reply);  // there, but silent
    EXPECT_TRUE(
        pc->Transact(Request12(0x1000, CMD_READ_TYPE), true, 1000).reply);  // the line still works
}

TEST_F(SimTest, CtsGoesLowDuringAReply) {
    sim->AddModule("KVNX310");
    sim::SocketPairPcEnd end = sim->OpenSocketPair();
    sim->Start();
    // Read the raw CTS channel: current state first, then one byte per change.
    const auto req = Request12(0x1000, CMD_READ_TYPE);
    ASSERT_EQ(::write(end.data.Get(), req.data(), req.size()), static_cast<ssize_t>(req.size()));
    std::string states;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (states.find("101") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        char c;
        pollfd p{end.cts.Get(), POLLIN, 0};
        if (::poll(&p, 1, 100) > 0 && ::read(end.cts.Get(), &c, 1) == 1) states += c;
    }
    EXPECT_NE(states.find("101"), std::string::npos) << states;
}

TEST_F(SimTest, UnpluggedHoldsCtsLowAndHearsNothing) {
    sim->AddModule("KVNX310");
    Begin();
    ASSERT_TRUE(pc->WaitCts(true, 1000));
    sim->SetUnplugged(true);
    ASSERT_TRUE(pc->WaitCts(false, 1000));
    pc->Send(Request12(0x1000, CMD_READ_TYPE));
    EXPECT_FALSE(pc->ReadByte(150));  // no echo, no reply
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pc->Cts());
    sim->SetUnplugged(false);
    ASSERT_TRUE(pc->WaitCts(true, 1000));
    EXPECT_TRUE(pc->Transact(Request12(0x1000, CMD_READ_TYPE), true, 1000).reply);
}

TEST_F(SimTest, StalledModuleFrameStopsMidwayAndHoldsTheLine) {
    auto& m = sim->AddModule("KVNX310");
    m.InjectStall(5);
    Begin();
    pc->Send({0xFF});
    ASSERT_TRUE(pc->ReadByte(1000));
    const auto req = Request12(0x1000, CMD_READ_TYPE);
    pc->Send(req);
    auto echo = pc->ReadFrame(1000);
    ASSERT_TRUE(echo);
    std::vector<uint8_t> got;
    while (auto b = pc->ReadByte(15)) got.push_back(b->byte);
    ASSERT_EQ(got.size(), 5u);  // 00 00 14 and two type bytes
    EXPECT_EQ(got[2], 20);
    EXPECT_FALSE(pc->Cts());  // still held by the stalled module
    EXPECT_TRUE(pc->WaitCts(true, 1000));
    // The line recorded it as a frame that never completed.
    auto cut = sim->WaitForFrame(
        [](const sim::LineFrame& f) { return !f.complete && f.source == 0x1000; }, 1000);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->bytes.size(), 5u);
    // The next request is answered whole.
    EXPECT_TRUE(pc->Transact(req, true, 1000).reply);
}

TEST_F(SimTest, BadChecksumIsSentOnRequest) {
    auto& m = sim->AddModule("KVNX310");
    m.InjectBadChecksum(1);
    Begin();
    auto r = pc->Transact(Request12(0x1000, CMD_READ_TYPE), true, 1000);
    ASSERT_TRUE(r.reply);
    EXPECT_FALSE(FrameChecksumOk(r.reply->data(), r.reply->size()));
    r = pc->Transact(Request12(0x1000, CMD_READ_TYPE), true, 1000);
    ASSERT_TRUE(r.reply);
    EXPECT_TRUE(FrameChecksumOk(r.reply->data(), r.reply->size()));
}

TEST_F(SimTest, RawBytesBetweenFramesChangeNothing) {
    sim->AddModule("KVNX310");
    Begin();
    sim->InjectRaw({0xF0, 0xF7, 0xFD});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pc->ReadByte(1000));
    EXPECT_TRUE(pc->Transact(Request12(0x1000, CMD_READ_TYPE), true, 1000).reply);
}

TEST_F(SimTest, ShortLengthByteSwallowsUntilSilence) {
    sim->AddModule("KVNX310");
    Begin();
    // A frame start with length 3 never completes: the request right behind it is
    // read as part of it, so nobody answers; after the silence the line recovers.
    // Both go out in one injection, so no silence can fall between them.
    std::vector<uint8_t> bytes{0x10, 0x00, 0x03};
    const auto request = Request12(0x1000, CMD_READ_TYPE);
    bytes.insert(bytes.end(), request.begin(), request.end());
    sim->InjectRaw(bytes);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_TRUE(pc->ReadByte(1000));
    EXPECT_FALSE(sim->WaitForFrame([](const sim::LineFrame& f) { return f.source == 0x1000; }, 100));
    auto cut = sim->WaitForFrame([](const sim::LineFrame& f) { return !f.complete; }, 1000);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->bytes[2], 3);
    pc->Drain(30);
    EXPECT_TRUE(pc->Transact(Request12(0x1000, CMD_READ_TYPE), true, 1000).reply);
}

TEST_F(SimTest, FramingErrorIsMarkedInBandOnTheSocketPair) {
    Begin();
    sim->InjectRaw({0x55}, true);
    sim->InjectRaw({0xFF});
    // Raw stream: FF 00 55 for the framing error, FF FF for a data 0xFF.
    std::vector<uint8_t> raw;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (raw.size() < 5 && std::chrono::steady_clock::now() < deadline) {
        uint8_t b[8];
        pollfd p{pc->DataFd(), POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            ssize_t n = ::read(pc->DataFd(), b, sizeof b);
            if (n > 0) raw.insert(raw.end(), b, b + n);
        }
    }
    EXPECT_EQ(raw, (std::vector<uint8_t>{0xFF, 0x00, 0x55, 0xFF, 0xFF}));
    const auto rec = sim->Recording();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].flags, kFlagFramingError);
}

TEST_F(SimTest, CollisionGarblesTheModuleFrame) {
    sim->AddModule("KVNX310");
    Begin();
    sim->InjectCollision(0x0F);
    auto r = pc->Transact(Request12(0x1000, CMD_READ_TYPE), true, 100);
    EXPECT_FALSE(r.reply);  // the reply's first byte collided: the PC saw a framing error
    bool collided = false;
    for (const auto& b : sim->Recording()) collided = collided || (b.flags & kFlagCollision);
    EXPECT_TRUE(collided);
}

// A module claims the line only after the silence that ends the state the
// line is in: 50 ms after a 0xFF or a frame to a module address, 10 ms after a
// frame to the PC. On a clock of the test's own: a module held in reset asks
// the PC (its announcement, a frame to a module address that awaits the PC's
// acknowledgement, which it waits 300 ms for), a keypad then wants the line
// for a status frame, and the PC answers 200 ms later; in between it sends a
// 0xFF every `fillGapMs`, or nothing.
struct FillCase {
    const char* name;
    int fillGapMs;  // 0: no fill
    bool keptOff;   // the keypad's frame comes only after the PC's reply
};

TEST(SimClaimTest, AModuleClaimsOnlyAfterTheSilenceThatEndsTheLinesState) {
    const FillCase cases[] = {
        {"fill with 6 ms gaps", 6, true},
        {"fill with 45 ms gaps", 45, true},
        {"no fill", 0, false},
    };
    using std::chrono::milliseconds;
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::CSimulator bus(sim::SimTiming::Real(), sim::CSimulator::ManualClock{});
        sim::ModuleConfig asker;
        asker.type = "KVNX310";
        asker.address = 0x1000;
        asker.inReset = true;
        bus.AddModule(asker);
        sim::CSimModule& keypad = bus.AddModule("PAD310", 0x3000);
        sim::CScriptedPc pc(bus.OpenSocketPair());
        // Start-up frames, and the first announcement, which nobody answers.
        bus.RunFor(milliseconds(1000));
        const size_t mark = bus.FrameCount();
        auto since = [&] {
            const std::vector<sim::LineFrame> all = bus.Frames();
            return std::vector<sim::LineFrame>(all.end() - static_cast<ptrdiff_t>(bus.FrameCount() - mark), all.end());
        };
        auto announced = [&] {
            for (const sim::LineFrame& f : since())
                if (f.Address() == ADDRESS_RESET_ANNOUNCE && f.complete) return true;
            return false;
        };
        for (int ms = 0; ms < 5000 && !announced(); ++ms) bus.RunFor(milliseconds(1));
        ASSERT_TRUE(announced());
        keypad.SendStatusNow();
        for (int waited = 0; waited < 200;) {
            const int step = c.fillGapMs > 0 ? c.fillGapMs : 200;
            if (c.fillGapMs > 0) pc.Send({0xFF});
            bus.RunFor(milliseconds(step));
            waited += step;
        }
        pc.Send(std::vector<uint8_t>(kRecordAck.begin(), kRecordAck.end()));
        bus.RunFor(milliseconds(200));

        const sim::LineFrame* reply = nullptr;
        const sim::LineFrame* status = nullptr;
        const sim::LineFrame* question = nullptr;
        const std::vector<sim::LineFrame> frames = since();
        for (const sim::LineFrame& f : frames) {
            if (!question && f.Address() == ADDRESS_RESET_ANNOUNCE) question = &f;
            if (!reply && f.source == kSourcePc && f.Address() == ADDRESS_REPLY) reply = &f;
            if (!status && f.source == 0x3000) status = &f;
        }
        ASSERT_TRUE(question && reply && status);
        if (c.keptOff) {
            EXPECT_GE(status->startNs - reply->endNs, 10'000'000) << "let on only after the reply's silence";
            EXPECT_LT(status->startNs - reply->endNs, 20'000'000) << "let on once the reply's silence ended";
            // The reply reached the module that asked.
            EXPECT_EQ(bus.FindModule(0x1000)->AnnouncementsAcknowledged(), 1);
        } else {
            EXPECT_LT(status->startNs, reply->startNs) << "the silent PC kept the line";
            EXPECT_GE(status->startNs - question->endNs, 50'000'000) << "claimed before the frame's silence ended";
        }
    }
}

}  // namespace
}  // namespace simtest
