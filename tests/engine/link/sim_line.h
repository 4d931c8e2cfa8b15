// The engine's serial port on the bus simulator's socket pair, in this process.
#pragma once

#include <chrono>
#include <memory>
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

}  // namespace linktest
