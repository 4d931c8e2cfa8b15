// Every station frames the same line: a collision as each PC front end can
// carry it, a module's claim meeting the PC's sync, and a line thread that
// wakes late inside a module's frame or the PC's.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/bytes/little_endian.h"
#include "sim_fixture.h"
#include "tests/fixtures/test_files.h"

namespace simtest {
namespace {

using sim::kFlagCollision;
using sim::kFlagFramingError;
using sim::kFlagStall;

constexpr uint16_t kReelHost = 0x1000;

std::vector<uint8_t> ValidationReply(uint32_t result) {
    std::vector<uint8_t> content;
    platform::AppendLe32(content, result);
    return Reply(content);
}

// A dispense that asks for the operator's PIN only, and asks again 300 ms
// after a question the PC left unanswered.
sim::DispenseSpec PinOnly() {
    sim::DispenseSpec spec;
    spec.jobCheck = sim::JobCheck::None;
    spec.tankCheck = sim::TankCheck::None;
    spec.valveOpenMs = 10;
    spec.sendRecord = false;
    spec.replyTimeoutMs = 300;
    return spec;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The PC's station as a test drives it: bytes out, the line's bytes in (with
// the framing errors its front end can mark).
struct PcStation {
    std::function<void(const std::vector<uint8_t>&)> send;
    std::function<std::optional<sim::CScriptedPc::RxByte>(int64_t)> readByte;
};

// A PC on the pseudo-terminal's slave, raw: every byte it reads is data.
class RawPty {
public:
    explicit RawPty(const std::string& slave)
        : fd_(::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
        ::tcflush(fd_, TCIOFLUSH);
    }
    ~RawPty() { ::close(fd_); }
    PcStation Station() {
        return {[this](const std::vector<uint8_t>& b) {
                    EXPECT_EQ(::write(fd_, b.data(), b.size()), ssize_t(b.size()));
                },
                [this](int64_t timeoutMs) -> std::optional<sim::CScriptedPc::RxByte> {
                    pollfd p{fd_, POLLIN, 0};
                    uint8_t b;
                    if (::poll(&p, 1, static_cast<int>(timeoutMs)) <= 0 || ::read(fd_, &b, 1) != 1)
                        return std::nullopt;
                    return sim::CScriptedPc::RxByte{b, false};
                }};
    }

private:
    int fd_;
};

PcStation ScriptedStation(sim::CScriptedPc& pc) {
    return {[&pc](const std::vector<uint8_t>& b) { pc.Send(b); },
            [&pc](int64_t t) { return pc.ReadByte(t); }};
}

// Reads the line (from `first`, a byte already read) for `timeoutMs`,
// answering the first whole question to the database service: whether a
// framing error was heard meanwhile.
struct Heard {
    bool answered = false;
    bool framingError = false;
};
Heard AnswerTheFirstWholeQuestion(PcStation& pc, int64_t timeoutMs,
                                  std::optional<sim::CScriptedPc::RxByte> first = std::nullopt) {
    Heard heard;
    std::vector<uint8_t> frame;
    const int64_t deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
        auto b = first ? std::exchange(first, std::nullopt) : pc.readByte(20);
        if (!b) {
            frame.clear();  // a silence ends what was read so far, as the PC's byte limit does
            continue;
        }
        if (b->framingError) {
            heard.framingError = true;
            frame.clear();
            continue;
        }
        if (frame.empty() && b->byte >= 0xF0) continue;
        frame.push_back(b->byte);
        if (frame.size() > 3 && frame.size() == frame[2]) {
            if (BusFrame::Address(frame.data()) == ADDRESS_DATABASE &&
                FrameChecksumOk(frame.data(), frame.size())) {
                pc.send(ValidationReply(1));
                heard.answered = true;
                return heard;
            }
            frame.clear();
        }
    }
    return heard;
}

// A module claims the line just as the PC writes its sync: the module's 0xFF
// goes first, the PC's lands on the first byte of its question (0x29 AND 0xFF).
// On a pseudo-terminal, which carries no framing error, every station hears
// the module's byte: the question stands for the PC and the modules alike, and
// the module takes the PC's answer at once. On the scripted socket pair the
// collision is a framing error for every station: nobody takes the question,
// and the module asks again. With both open, a station that cannot hear the
// framing error decides.
struct FrontEndCase {
    const char* name;
    bool socketPair;
    bool pty;
    bool framingError;
    int attempts;
};

// The PC front ends a case opens on the bus, and the PC's station on one of them.
struct FrontEnds {
    FrontEnds(sim::CSimulator& bus, const FrontEndCase& c) {
        if (c.socketPair) scripted.emplace(bus.OpenSocketPair());
        if (c.pty) {
            const std::string slave = bus.OpenPty(temp.File("cts"));
            if (!c.socketPair) raw.emplace(slave);
        }
    }
    PcStation Station() { return scripted ? ScriptedStation(*scripted) : raw->Station(); }

    support_test::TempDir temp{"heardalike"};
    std::optional<sim::CScriptedPc> scripted;
    std::optional<RawPty> raw;
};

const FrontEndCase kFrontEnds[] = {
    {"socket pair alone", true, false, true, 2},
    {"pseudo-terminal alone", false, true, false, 1},
    {"both open, the PC on the socket pair", true, true, false, 1},
};

// The PC answered the question, and the module ended its dispense with the
// tries and the framing error the case's front ends give.
template <class Dispense>
void ExpectTheCasesLine(const FrontEndCase& c, const Heard& heard, Dispense& dispense) {
    EXPECT_TRUE(heard.answered);
    const auto result = dispense.Wait(5000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, sim::DispenseOutcome::Done);
    EXPECT_EQ(result->attempts, c.attempts);
    EXPECT_EQ(heard.framingError, c.framingError);
}

TEST(SimHeardAlikeTest, AClaimMeetingThePcsSyncIsOneLineForEveryStation) {
    for (const FrontEndCase& c : kFrontEnds) {
        SCOPED_TRACE(c.name);
        sim::CSimulator bus(sim::SimTiming::Real());
        sim::CSimModule& reelHost = bus.AddModule("KVNX310", kReelHost);
        FrontEnds ends(bus, c);
        bus.Start();
        PcStation pc = ends.Station();
        // The module's start-up frames go by first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        while (pc.readByte(50)) {
        }

        reelHost.InjectClaimOnSync();
        auto dispense = bus.StartDispense(kReelHost, PinOnly());
        // The PC writes its sync until the question comes with one.
        std::optional<sim::CScriptedPc::RxByte> first;
        for (int i = 0; i < 100 && !(first && first->byte != 0xFF); ++i) {
            pc.send({0xFF});
            first = pc.readByte(20);
            while (first && first->byte == 0xFF && !first->framingError) first = pc.readByte(5);
        }
        ASSERT_TRUE(first);
        const Heard heard = AnswerTheFirstWholeQuestion(pc, 3000, first);
        ExpectTheCasesLine(c, heard, *dispense);
        if (HasFatalFailure()) return;

        // The record: the module's 0xFF alone, then its question's first
        // byte with the PC's 0xFF, flagged a collision and kept as the module's.
        std::optional<sim::LineByte> collided;
        for (const sim::LineByte& b : bus.Recording())
            if (!collided && (b.flags & kFlagCollision)) collided = b;
        ASSERT_TRUE(collided);
        EXPECT_EQ(collided->byte, 0x29);
        EXPECT_EQ(collided->source, kReelHost);
        EXPECT_EQ((collided->flags & kFlagFramingError) != 0, c.framingError);
    }
}

// The PC writes fill late, as an engine held up writes the 0xFFs it answers
// for 0xFFs it read late: three of them land inside a module's question. Each
// slot is the AND, the module's own byte; heard as such, the question stands
// for every station and is answered at once. Where the collision is a framing
// error for every station, nobody takes it and the module asks again.
TEST(SimHeardAlikeTest, ThePcsLateFillOnAModulesFrameIsOneLineForEveryStation) {
    for (const FrontEndCase& c : kFrontEnds) {
        SCOPED_TRACE(c.name);
        sim::CSimulator bus(sim::SimTiming::Real());
        bus.AddModule("KVNX310", kReelHost);
        FrontEnds ends(bus, c);
        // The fill is written from the line thread as the question's third
        // byte goes out, so it is read before the next slot: it meets the
        // question's next bytes whatever the machine's load.
        std::atomic<bool> armed = false;
        std::atomic<int> questionBytes = 0;
        PcStation* station = nullptr;
        bus.SetByteObserver([&](const sim::LineByte& b) {
            if (armed && b.source == kReelHost && ++questionBytes == 3 && station) {
                armed = false;
                station->send({0xFF, 0xFF, 0xFF});
            }
        });
        bus.Start();
        PcStation pc = ends.Station();
        station = &pc;
        // The line thread stops before what its observer uses goes, however the case ends.
        struct StopFirst {
            sim::CSimulator& bus;
            ~StopFirst() { bus.Stop(); }
        } stopFirst{bus};
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        while (pc.readByte(50)) {
        }

        const int64_t startNs = bus.NowNs();
        armed = true;
        auto dispense = bus.StartDispense(kReelHost, PinOnly());
        const Heard heard = AnswerTheFirstWholeQuestion(pc, 3000);
        ExpectTheCasesLine(c, heard, *dispense);
        if (HasFatalFailure()) return;

        // Three bytes of the question met the PC's, each kept as the module's.
        size_t met = 0;
        for (const sim::LineByte& b : bus.Recording()) {
            if (b.ns < startNs || !(b.flags & kFlagCollision)) continue;
            ++met;
            EXPECT_EQ(b.source, kReelHost);
            EXPECT_EQ((b.flags & kFlagFramingError) != 0, c.framingError);
        }
        EXPECT_EQ(met, 3u);
    }
}

// The line thread stops inside a frame (here in the observer of the frame's
// fourth byte): a module's question, the PC's request to a module, or the PC's
// reply to a module's question. A wake that comes late sends the bytes whose
// slots it passed at once, and the frame stands. A wake later than the PC's
// limit between a frame's bytes (50 ms) is a pause the PC hears: it cuts the
// frame, so the modules cut it too, no byte of it goes after the pause, and
// the record marks the stall. The module whose question was cut stops there
// and asks again; a cut request is answered by nobody and the PC's next try
// once; a cut reply is taken by nobody and the module asks again. What the
// PC writes during the pause (here a 0xFF, as the engine writes its sync after
// cutting its own echo) goes at the wake. A pause between two bytes a late
// wake sends together (the thread held up a few milliseconds at the frame's
// second byte first) is such a pause too.
enum class PausedFrame { Question, Request, Reply };  // a module's, the PC's, the PC's

struct PauseCase {
    const char* name;
    PausedFrame frame;
    int heldMs;  // at the frame's second byte: the next ones go as one late batch
    int pauseMs;
    bool cut;
};

TEST_F(SimTest, APauseOfTheLineThreadInsideAFrame) {
    const PauseCase cases[] = {
        {"module question, 10 ms: the rest goes at the wake", PausedFrame::Question, 0, 10, false},
        {"module question, 80 ms: cut for every station", PausedFrame::Question, 0, 80, true},
        {"module question, 80 ms in a late batch: cut as well", PausedFrame::Question, 5, 80, true},
        {"PC request, 10 ms: the rest goes at the wake", PausedFrame::Request, 0, 10, false},
        {"PC request, 80 ms: nobody answers it", PausedFrame::Request, 0, 80, true},
        {"PC reply, 10 ms: the rest goes at the wake", PausedFrame::Reply, 0, 10, false},
        {"PC reply, 80 ms: no module takes it", PausedFrame::Reply, 0, 80, true},
        {"PC reply, 80 ms in a late batch: no module takes it", PausedFrame::Reply, 5, 80, true},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_unique<sim::CSimulator>(sim::SimTiming::Real());
        sim::CSimModule& reelHost = sim->AddModule("KVNX310", kReelHost);
        const int sender = c.frame == PausedFrame::Question ? kReelHost : sim::kSourcePc;
        std::atomic<bool> armed = false;
        std::atomic<int> frameBytes = 0;
        std::atomic<int> stalls = 0;
        std::atomic<int64_t> stallNs = -1;
        sim->SetByteObserver([&](const sim::LineByte& b) {
            if (b.flags & kFlagStall) {
                EXPECT_EQ(b.source, sender);
                stallNs = b.ns;
                ++stalls;
                return;
            }
            if (!armed || b.source != sender || (frameBytes == 0 && b.byte >= 0xF0)) return;
            if (++frameBytes == 2) std::this_thread::sleep_for(std::chrono::milliseconds(c.heldMs));
            if (frameBytes < 4) return;
            armed = false;
            if (sender != sim::kSourcePc) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs / 2));
            pc->Send({0xFF});
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs - c.pauseMs / 2));
        });
        Begin();
        // The line thread stops before what its observer uses goes, however the case ends.
        struct StopFirst {
            sim::CSimulator& bus;
            ~StopFirst() { bus.Stop(); }
        } stopFirst{*sim};
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // start-up frames
        pc->Drain(50);
        const size_t mark = sim->FrameCount();
        armed = true;

        if (c.frame == PausedFrame::Request) {
            const auto request = Request12(kReelHost, CMD_READ_TYPE);
            const bool answered = pc->Transact(request, true, 1000).reply.has_value();
            EXPECT_EQ(answered, !c.cut);
            if (!answered) {
                EXPECT_TRUE(pc->Transact(request, true, 1000).reply) << "the next try";
            }
            EXPECT_EQ(reelHost.Requests().size(), 1u) << "one request heard, the one answered";
        } else {
            auto dispense = sim->StartDispense(kReelHost, PinOnly());
            PcStation station = ScriptedStation(*pc);
            int answered = 0;
            while (AnswerTheFirstWholeQuestion(station, 3000).answered) {
                ++answered;
                if (dispense->Wait(200)) break;
            }
            const auto result = dispense->Wait(5000);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->outcome, sim::DispenseOutcome::Done);
            // Each cut question or reply was asked for again (a machine loaded
            // enough may cut one more); a cut question was never answered.
            EXPECT_EQ(result->attempts, 1 + stalls);
            EXPECT_EQ(answered, c.frame == PausedFrame::Reply ? result->attempts : 1);
        }
        EXPECT_EQ(stalls > 0, c.cut);

        // The paused frame, and its sender's bytes from its first on: up to the
        // pause (the byte limit's cut, else the longest gap in the frame) and
        // after it, either its remaining bytes all at one time, or none of them
        // and the frame stands cut where the pause began.
        const auto frames = sim->Frames();
        const sim::LineFrame* paused = nullptr;
        for (size_t i = mark; i < frames.size() && !paused; ++i)
            if (frames[i].source == sender) paused = &frames[i];
        ASSERT_TRUE(paused);
        ASSERT_GT(paused->bytes.size(), BusFrame::kLength);
        const size_t length = paused->bytes[BusFrame::kLength];
        std::vector<sim::LineByte> line;
        for (const sim::LineByte& b : sim->Recording())
            if (b.ns >= paused->startNs && b.source == sender && (!line.empty() || b.byte < 0xF0))
                line.push_back(b);
        ASSERT_GE(line.size(), c.cut ? paused->bytes.size() + 1 : length);
        size_t pause = 1;
        if (c.cut) {
            pause = paused->bytes.size();
        } else {
            for (size_t i = 1; i < length; ++i)
                if (line[i].ns - line[i - 1].ns > line[pause].ns - line[pause - 1].ns) pause = i;
        }
        EXPECT_GE(line[pause].ns - line[pause - 1].ns, c.pauseMs * 1'000'000LL);
        if (c.cut) {
            EXPECT_EQ(pause, 4u) << "cut where the pause began, after the frame's fourth byte";
        } else {
            EXPECT_GE(pause, 4u);
        }
        if (c.cut) {
            EXPECT_FALSE(paused->complete);
            EXPECT_TRUE(paused->stalled);
            EXPECT_EQ(line[pause].byte, 0xFF)
                << "the sender's next byte is no byte of the cut frame";
            EXPECT_GE(line[pause].ns - line[pause - 1].ns, 45'000'000);
            if (sender == sim::kSourcePc) {
                EXPECT_LT(line[pause].ns - stallNs, sim->Timing().byte.count())
                    << "what the PC wrote during the pause went at the wake";
            }
        } else {
            EXPECT_TRUE(paused->complete);
            EXPECT_TRUE(paused->checksumOk);
            EXPECT_EQ(paused->bytes.size(), length);
            // Every byte whose slot the pause passed went with the first after it.
            const int64_t gap = line[pause].ns - line[pause - 1].ns;
            const size_t passed = std::min<size_t>(
                length - pause, static_cast<size_t>(gap / sim->Timing().byte.count()) - 1);
            size_t atOnce = 0;
            while (pause + atOnce < length && line[pause + atOnce].ns == line[pause].ns) ++atOnce;
            EXPECT_GE(atOnce, passed);
        }
    }
}

}  // namespace
}  // namespace simtest
