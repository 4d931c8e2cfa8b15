// The engine's serial port on the bus simulator's socket pair, in this process.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "engine/link/com_bus_port.h"
#include "tests/engine/link/patient_limits.h"
#include "platform/serial/socket_pair_line.h"
#include "sim/simulator.h"

namespace linktest {

// A port's line opener on the simulator's PC end (it opens once).
inline engine::CComBusPort::LineOpener SimLineOpener(sim::SocketPairPcEnd end) {
    auto line = std::make_shared<std::unique_ptr<platform::SerialLine>>(
        std::make_unique<platform::SocketPairLine>(platform::UniqueFd(end.data.Release()),
                                                   platform::UniqueFd(end.cts.Release())));
    return [line](std::string*) { return std::move(*line); };
}

// Tests of what the engine's clients do with the modules' replies, not of the
// line's timing: on a loaded machine the simulator's thread or the port's may
// lose the processor for longer than the port's 50 ms waits. These give the
// port a quarter second for a reply and between the bytes of a frame, and keep
// the simulated modules off the line for longer after a request to another,
// so that a late reply never meets a module's own frame. The simulator cuts a
// frame whose sender pauses where the PC it serves does, after that PC's wait
// between a frame's bytes: a module held up for longer than the default PC's
// 50 ms but within this port's wait finishes its frame, which the port takes.
inline engine::ComBusPortLimits LoadTolerantLimits() {
    engine::ComBusPortLimits limits;
    limits.replyMs = 250;
    limits.frameByteMs = 250;
    return limits;
}
inline sim::SimTiming LoadTolerantTiming() {
    sim::SimTiming t = sim::SimTiming::Accelerated();
    t.replyWindow = sim::Nanos(300000000);
    t.byteLimit = std::chrono::milliseconds(LoadTolerantLimits().frameByteMs);
    return t;
}

// The last frames the simulator's line carried, for a failure message: when
// each began (ms since the simulator started) and how long it took, who sent
// it, to whom, its length, and how it ended. A frame "cut by a pause" lost the
// line in its middle for longer than the PC's wait between a frame's bytes:
// the simulator's thread was held up there.
inline std::string LineTail(const sim::CSimulator& bus, size_t count = 12) {
    const std::vector<sim::LineFrame> frames = bus.Frames();
    std::string text = "the line's last frames (simulator now at " + std::to_string(bus.NowNs() / 1000000) + " ms):";
    for (size_t i = frames.size() > count ? frames.size() - count : 0; i < frames.size(); ++i) {
        const sim::LineFrame& f = frames[i];
        char from[24];
        if (f.source >= 0) {
            std::snprintf(from, sizeof from, "module %04X", static_cast<unsigned>(f.source));
        } else {
            std::snprintf(from, sizeof from, "%s", f.source == sim::kSourcePc ? "PC" : "no station");
        }
        char line[160];
        std::snprintf(line, sizeof line, "\n  %9.3f ms +%.3f ms %s to %04X, %zu bytes, %s", f.startNs / 1e6,
                      (f.endNs - f.startNs) / 1e6, from, f.Address(), f.bytes.size(),
                      f.stalled ? "cut by a pause" : !f.complete ? "cut" : !f.checksumOk ? "bad checksum" : "whole");
        text += line;
    }
    return text;
}

}  // namespace linktest
