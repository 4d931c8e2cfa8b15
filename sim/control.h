// bussim's command interpreter, shared by stdin and the control socket.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/simulator.h"

namespace sim {

class CControl {
public:
    CControl(CSimulator& sim, const Scenario& scenario) : sim_(sim), scenario_(scenario) {}
    // Runs one command line; returns the answer (one or more lines, each ending in '\n').
    std::string Execute(const std::string& line);
    bool QuitRequested() const { return quit_; }
    // Lines for dispenses that finished since the last call.
    std::string TakeFinished();

private:
    struct Running {
        std::string name;
        std::shared_ptr<CDispense> dispense;
    };
    CSimModule* ModuleArg(const std::vector<std::string>& args, size_t i, std::string& error);

    CSimulator& sim_;
    const Scenario& scenario_;
    std::vector<Running> running_;
    std::map<std::string, std::string> results_;
    std::map<std::string, std::string> records_;  // "record NAME sent N ack-ms M"
    bool quit_ = false;
};

}  // namespace sim
