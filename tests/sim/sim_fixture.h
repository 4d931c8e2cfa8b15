// A simulator with accelerated timing and a scripted PC on a socket pair.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engineclient/bus_frame.h"
#include "sim/scripted_pc.h"
#include "sim/simulator.h"

namespace simtest {

// Fills a frame of kRequest12Length bytes; the value defaults to 0, which reads use.
inline std::vector<uint8_t> Request12(uint16_t dest, uint16_t selector, uint8_t command,
                                      uint32_t value = 0) {
    std::vector<uint8_t> f(kRequest12Length);
    BuildRequest12(f.data(), dest, selector, command, value);
    return f;
}

// Takes the selector and command from a BusCommand.
inline std::vector<uint8_t> Request12(uint16_t dest, const BusCommand& cmd, uint32_t value = 0) {
    return Request12(dest, cmd.selector, cmd.command, value);
}

// Copies 16 bytes from block into the frame, so block must hold at least 16.
inline std::vector<uint8_t> Request24(uint16_t dest, uint16_t selector, uint8_t command,
                                      const uint8_t* block) {
    std::vector<uint8_t> f(kRequest24Length);
    BuildRequestFrame(f.data(), dest, selector, command, block, 16);
    return f;
}

// The frame is 4 bytes longer than its content.
inline std::vector<uint8_t> Reply(const std::vector<uint8_t>& content) {
    std::vector<uint8_t> f(content.size() + 4);
    BuildReplyFrame(f.data(), content.data(), content.size());
    return f;
}

// SetUp builds an accelerated simulator, the test adds modules, and Begin then opens the PC's link
// and starts it; TearDown stops the simulator whenever SetUp made one.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<sim::CSimulator>(sim::SimTiming::Accelerated());
    }
    // Opens the PC's socket pair and starts the line.
    void Begin() {
        pc = std::make_unique<sim::CScriptedPc>(sim->OpenSocketPair());
        sim->Start();
    }
    void TearDown() override {
        if (sim) sim->Stop();
    }

    std::unique_ptr<sim::CSimulator> sim;
    std::unique_ptr<sim::CScriptedPc> pc;
};

}  // namespace simtest
