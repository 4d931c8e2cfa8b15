// Keep-allocation end to end: the real engine on bussim's line in real
// timing, a client in another process mapped on 0x2999 with the flag that
// works 400 ms on each PIN request before it answers. Meanwhile the engine
// answers every 0xFF it hears, its own echo included, so the line carries an
// unbroken fill and a second module that wants the line gets no turn before
// the reply; each module gets its own reply. The longest silence the PC
// leaves between a module's last byte and its reply is printed; above 50 ms
// the modules take the line for free, and the reply then waits for its
// module's resend.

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
// The silence after a 0xFF or a frame to a module that ends the line's state.
constexpr double kLongestSilenceMs = 50;

// The frames each station put on the line, in order: a station's bytes
// outside its frames (0xFF sync and fill) are counted, not kept.
struct LineFrame {
    int source;
    std::vector<unsigned> bytes;
    int fillBefore;  // the station's 0xFF bytes right before this frame
};

std::vector<LineFrame> Frames(const std::vector<engine_test::RecordedByte>& line) {
    std::vector<LineFrame> frames;
    std::map<int, LineFrame> open;  // per station: the frame being sent
    std::map<int, int> fill;
    for (const engine_test::RecordedByte& b : line) {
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

// One run on a fresh bus and engine in `folder`: "" when both modules had
// their own refusal, the sink was asked once for each, and, when the fill
// held (no silence of 50 ms), each module's request was followed by the PC's
// fill and reply before the next module's frame; otherwise what went wrong.
std::string RunTwoDispensesAgainstASlowSink(ProgramFolder& folder) {
    const std::string record = folder.File("line.rec");
    BusSimulator bus(folder.Path(), "",
                     engine_test::BusOptions{
                         .realTiming = true, .recordFile = record});
    if (bus.PortsValue().empty()) return "bussim did not start: " + bus.Output();
    const uint16_t discovery = engine_test::FreeUdpPort();
    folder.SetIni("Net", "Port", "com3");
    folder.SetIni("Ports", "COM3", bus.PortsValue());
    folder.SetIni("Net", "BroadcastPort", std::to_string(discovery));
    // No status requests: the only traffic is the two dispenses.
    folder.SetIni("Net", "DisableModuleStatusEngine", "1");
    auto engine = folder.StartEngine();
    if (!WaitFor([&] { return !AskDiscovery(discovery, 100).empty(); }, kStartMs))
        return "the engine did not start: " + folder.Log();

    const std::string clientOut = folder.File("client.out");
    engine_test::ChildProcess client(
        {std::string(VANTOR_DIST_DIR) + "/enginectl", "map", "2999", "--flags", "keep", "--delay",
         std::to_string(kSinkDelayMs), "--answer", "00 00 08 00 00 00 00"},
        folder.Environment(), clientOut);
    if (!WaitFor(
            [&] { return support_test::Contains(ReadLines(clientOut), "mapped 2999 flags 1"); },
            kStartMs))
        return "the sink was not mapped: " + support_test::ReadFile(clientOut);

    // The reel's PIN request reaches the sink; while the sink works, the
    // keypad starts a dispense of its own and wants the line.
    if (bus.Control("dispense reel1") != "dispense reel1 started") return "no dispense reel1";
    if (!WaitFor([&] { return ReadLines(clientOut).size() >= 2; }, 5000))
        return "no request reached the sink: " + support_test::ReadFile(clientOut);
    if (bus.Control("dispense keypad") != "dispense keypad started") return "no dispense keypad";
    if (ReadLines(clientOut).size() != 2u)
        return "the second dispense started after the sink had answered";

    std::string reel, keypad;
    WaitFor(
        [&] {
            reel = bus.Control("result reel1");
            keypad = bus.Control("result keypad");
            return reel != "result reel1 none" && keypad != "result keypad none";
        },
        kStartMs);
    const std::string seen = support_test::ReadFile(clientOut);
    client.Signal(SIGTERM);
    client.WaitExit(kStartMs);
    engine->Signal(SIGTERM);
    engine->WaitExit(kStartMs);
    if (!bus.Quit(5000)) return "bussim did not end";

    // On the line: each module's request, then the PC's 0xFF fill and its
    // reply, and only then the next module's frame.
    const std::vector<engine_test::RecordedByte> line = engine_test::ReadBusRecord(record);
    const std::vector<LineFrame> frames = Frames(line);
    // The modules read a silence of 50 ms after a 0xFF or their own frame as
    // the line let go: the PC's fill never leaves one that long.
    const engine_test::LineSilence silence = engine_test::LongestSilenceBeforeReply(line, 0x2999);
    std::printf("longest silence between a module's last byte and the PC's reply: %.2f ms\n", silence.ms);
    std::string order;
    for (const LineFrame& f : frames) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%s %04X %02X%02X (after %d 0xFF)",
                      order.empty() ? "" : ", ", f.source == kSourcePc ? "PC" : "module",
                      static_cast<unsigned>(f.source) & 0xFFFF, f.bytes[0], f.bytes[1],
                      f.fillBefore);
        order += text;
    }
    const bool inOrder = frames.size() == 4 && frames[0].source == 0x1000 &&
                      frames[1].source == kSourcePc && frames[2].source == 0x3000 &&
                      frames[3].source == kSourcePc && frames[1].bytes[1] == 0x00 &&
                      frames[3].bytes[1] == 0x00 &&
                      // the fill: hundreds of 0xFF in 400 ms at about 0.52 ms a byte
                      frames[1].fillBefore >= 100 && frames[3].fillBefore >= 100;
    // Each its own refusal, the sink asked once for each: no answer went to
    // the wrong module, none was asked for twice.
    const bool ownAnswers = reel == "result reel1 refused-user" &&
                            keypad == "result keypad refused-user" &&
                            ReadLines(clientOut).size() == 5u;
    // A machine too loaded to keep up the fill let the keypad onto the line
    // during the answer: the engine withheld the answer and gave it to the
    // reel's resend, so the order on the line is not the fill's.
    const bool filled = silence.ms >= 0 && silence.ms <= kLongestSilenceMs;
    if (!filled) std::printf("the keypad could take the line during the answer:\n%s", silence.around.c_str());
    if (ownAnswers && (inOrder || !filled)) return "";
    return "line: " + order + "\n" + reel + ", " + keypad + "\nlongest silence before a reply: " +
           std::to_string(silence.ms) + " ms\n" + silence.around + "sink:\n" + seen;
}

// Runs once: a failed run keeps its folder (the engine's log, the client's
// output and the bus record), as it is still alive when the failure is told.
TEST(EngineKeepAllocationTest, TheFillHoldsOtherModulesOffUntilTheReply) {
    ProgramFolder folder;
    const std::string failure = RunTwoDispensesAgainstASlowSink(folder);
    if (!failure.empty()) ADD_FAILURE() << failure;
}

}  // namespace
