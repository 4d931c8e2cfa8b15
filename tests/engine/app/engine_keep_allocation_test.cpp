// Keep-allocation end to end: the real engine on bussim's line in real
// timing, a client in another process mapped on 0x2999 with the flag that
// works 400 ms on each PIN request before it answers. Meanwhile the engine
// answers every 0xFF it hears, its own echo included, so the line carries an
// unbroken fill and a second module that wants the line gets no turn before
// the reply; each module gets its reply at the first try.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

using engine_test::AskDiscovery;
using engine_test::BusSimulator;
using engine_test::ProgramFolder;
using engine_test::WaitFor;
using support_test::ReadLines;

constexpr int kStartMs = 20000;
constexpr int kSinkDelayMs = 400;
constexpr int kSourcePc = -1;

struct RecordedByte {
    double seconds;
    unsigned byte;
    int source;  // the module's address, or -1 the PC
};

// bussim --record: "seconds.micros HEX source [FE|collision]" per byte.
std::vector<RecordedByte> ReadRecording(const std::string& path) {
    std::vector<RecordedByte> bytes;
    for (const std::string& line : ReadLines(path)) {
        RecordedByte b{};
        if (std::sscanf(line.c_str(), "%lf %x %d", &b.seconds, &b.byte, &b.source) == 3) bytes.push_back(b);
    }
    return bytes;
}

// The frames each station put on the line, in order: a station's bytes
// outside its frames (0xFF sync and fill) are counted, not kept.
struct LineFrame {
    int source;
    std::vector<unsigned> bytes;
    int fillBefore;  // the station's 0xFF bytes right before this frame
};

std::vector<LineFrame> Frames(const std::vector<RecordedByte>& line) {
    std::vector<LineFrame> frames;
    std::map<int, LineFrame> open;  // per station: the frame being sent
    std::map<int, int> fill;
    for (const RecordedByte& b : line) {
        auto it = open.find(b.source);
        if (it == open.end()) {
            if (b.byte == 0xFF) {
                ++fill[b.source];
                continue;
            }
            it = open.emplace(b.source, LineFrame{b.source, {}, fill[b.source]}).first;
            fill[b.source] = 0;
        }
        it->second.bytes.push_back(b.byte);
        if (it->second.bytes.size() > 3 && it->second.bytes.size() == it->second.bytes[2]) {
            frames.push_back(it->second);
            open.erase(it);
        }
    }
    return frames;
}

TEST(EngineKeepAllocationTest, TheFillHoldsOtherModulesOffUntilTheReply) {
    ProgramFolder folder;
    const std::string record = folder.File("line.rec");
    BusSimulator bus(folder.Path(), "", engine_test::BusOptions{.realTiming = true, .recordFile = record});
    ASSERT_FALSE(bus.PortsValue().empty()) << support_test::ReadFile(folder.File("bussim.out"));
    const uint16_t discovery = engine_test::FreeUdpPort();
    folder.SetIni("Net", "Port", "com3");
    folder.SetIni("Ports", "COM3", bus.PortsValue());
    folder.SetIni("Net", "BroadcastPort", std::to_string(discovery));
    // No status requests: the only traffic is the two dispenses.
    folder.SetIni("Net", "DisableModuleStatusEngine", "1");
    auto engine = folder.StartEngine();
    ASSERT_TRUE(WaitFor([&] { return !AskDiscovery(discovery, 100).empty(); }, kStartMs)) << folder.Log();

    const std::string clientOut = folder.File("client.out");
    engine_test::ChildProcess client({std::string(VANTOR_DIST_DIR) + "/enginectl", "map", "2999", "--flags", "keep",
                                      "--delay", std::to_string(kSinkDelayMs), "--answer", "00 00 08 00 00 00 00"},
                                     folder.Environment(), clientOut);
    ASSERT_TRUE(WaitFor([&] { return support_test::Contains(ReadLines(clientOut), "mapped 2999 flags 1"); }, kStartMs))
        << support_test::ReadFile(clientOut);

    // The reel's PIN request reaches the sink; while the sink works, the
    // keypad starts a dispense of its own and wants the line.
    ASSERT_EQ(bus.Control("dispense reel1"), "dispense reel1 started");
    ASSERT_TRUE(WaitFor([&] { return ReadLines(clientOut).size() >= 2; }, 5000)) << support_test::ReadFile(clientOut);
    ASSERT_EQ(bus.Control("dispense keypad"), "dispense keypad started");
    // The keypad wanted the line while the sink was still working.
    ASSERT_EQ(ReadLines(clientOut).size(), 2u) << "the machine was too slow to start the second dispense in time\n"
                                               << support_test::ReadFile(clientOut);

    std::string reel, keypad;
    ASSERT_TRUE(WaitFor(
        [&] {
            reel = bus.Control("result reel1");
            keypad = bus.Control("result keypad");
            return reel != "result reel1 none" && keypad != "result keypad none";
        },
        kStartMs));
    // The refusal came at the first try for both: no time-out, no repeat.
    EXPECT_EQ(reel, "result reel1 refused-user");
    EXPECT_EQ(keypad, "result keypad refused-user");
    const std::vector<std::string> seen = ReadLines(clientOut);
    ASSERT_EQ(seen.size(), 5u) << support_test::ReadFile(clientOut);
    EXPECT_EQ(seen[1].rfind("frame 29 99 18 F0 90 08 0B", 0), 0u) << seen[1];
    EXPECT_EQ(seen[3].rfind("frame 29 99 18 F0 90 08 0B", 0), 0u) << seen[3];

    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitExit(kStartMs), 0);
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
    ASSERT_TRUE(bus.Quit(5000));

    // On the line: each module's request, then the PC's 0xFF fill and its
    // reply, and only then the next module's frame.
    const std::vector<LineFrame> frames = Frames(ReadRecording(record));
    std::vector<std::string> order;
    for (const LineFrame& f : frames) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %02X%02X", f.source == kSourcePc ? "PC" : "module", f.bytes[0],
                      f.bytes[1]);
        order.push_back(text);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"module 2999", "PC 0000", "module 2999", "PC 0000"}))
        << support_test::ReadFile(record).substr(0, 4000);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].source, 0x1000);
    EXPECT_EQ(frames[2].source, 0x3000);
    // The fill: hundreds of 0xFF in 400 ms at about 0.52 ms a byte.
    EXPECT_GE(frames[1].fillBefore, 100);
    EXPECT_GE(frames[3].fillBefore, 100);
}

}  // namespace
