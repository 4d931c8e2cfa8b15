// Every station frames the same line: a collision as each PC front end can
// carry it, a module's claim meeting the PC's sync, and a line thread that
// wakes late inside a module's frame.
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

// The line thread stops inside a module's question (here in the observer of
// its sixth byte). A wake that comes late sends the bytes whose slots it
// passed at once, and the question stands. A wake later than the PC's limit
// between a frame's bytes (50 ms) is a pause the PC hears: it cuts the frame,
// so the modules cut it too, the sender stops there (no byte of it goes after
// the pause), the record marks the stall, and the module asks again.
struct PauseCase {
    const char* name;
    int pauseMs;
    bool cut;
};

TEST_F(SimTest, APauseOfTheLineThreadInsideAModuleFrame) {
    const PauseCase cases[] = {
        {"a late wake sends what it passed at once", 10, false},
        {"past the PC's byte limit: cut for every station", 80, true},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_unique<sim::CSimulator>(sim::SimTiming::Real());
        sim->AddModule("KVNX310", kReelHost);
        std::atomic<int> questionBytes = 0;
        std::atomic<bool> asking = false;
        std::atomic<int> stalls = 0;
        sim->SetByteObserver([&](const sim::LineByte& b) {
            if (b.flags & kFlagStall) {
                EXPECT_EQ(b.source, kReelHost);
                ++stalls;
            } else if (asking && b.source == kReelHost && ++questionBytes == 6) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
            }
        });
        Begin();
        const size_t mark = sim->FrameCount();
        const int64_t startNs = sim->NowNs();
        asking = true;
        auto dispense = sim->StartDispense(kReelHost, PinOnly());
        PcStation station = ScriptedStation(*pc);
        EXPECT_TRUE(AnswerTheFirstWholeQuestion(station, 3000).answered);
        const auto result = dispense->Wait(5000);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, sim::DispenseOutcome::Done);
        // Each cut question was asked again (a machine loaded enough may cut one more).
        EXPECT_EQ(stalls > 0, c.cut);
        EXPECT_EQ(result->attempts, 1 + stalls);

        // The first question on the line, up to the pause (its longest gap):
        // after it, its remaining bytes all went at one time, or none of them
        // went and the frame stands cut where the pause began.
        std::vector<sim::LineByte> line;
        for (const sim::LineByte& b : sim->Recording())
            if (b.ns >= startNs && b.source == kReelHost) line.push_back(b);
        ASSERT_GE(line.size(), 25u);
        size_t pause = 1;
        for (size_t i = 1; i < 25; ++i)
            if (line[i].ns - line[i - 1].ns > line[pause].ns - line[pause - 1].ns) pause = i;
        EXPECT_GE(line[pause].ns - line[pause - 1].ns, c.pauseMs * 1'000'000LL);
        EXPECT_GE(pause, 6u);
        const auto frames = sim->Frames();
        ASSERT_GT(frames.size(), mark);
        const sim::LineFrame& first = frames[mark];
        EXPECT_EQ(first.source, kReelHost);
        if (c.cut) {
            EXPECT_FALSE(first.complete);
            EXPECT_TRUE(first.stalled);
            EXPECT_EQ(first.bytes.size(),
                      pause - 1);  // its bytes before the pause, the module's 0xFF apart
            EXPECT_EQ(line[pause].byte, 0xFF) << "the next of its bytes opens its question again";
            EXPECT_GE(line[pause].ns - line[pause - 1].ns, 45'000'000);
        } else {
            EXPECT_TRUE(first.complete);
            EXPECT_TRUE(first.checksumOk);
            EXPECT_EQ(first.bytes.size(), 24u);
            // Every byte whose slot the pause passed went with the first after it.
            const int64_t gap = line[pause].ns - line[pause - 1].ns;
            const size_t passed = std::min<size_t>(
                25 - pause, static_cast<size_t>(gap / sim->Timing().byte.count()) - 1);
            size_t atOnce = 0;
            while (pause + atOnce < 25 && line[pause + atOnce].ns == line[pause].ns) ++atOnce;
            EXPECT_GE(atOnce, passed);
        }
        sim->Stop();
    }
}

}  // namespace
}  // namespace simtest
