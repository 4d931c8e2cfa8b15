// Scenario files: a small INI-like description of a simulated installation
// (sim/README.md documents the format).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/sim_types.h"

namespace sim {

class CSimulator;

struct ScenarioModule {
    std::string name;  // the section's name after "Module"
    ModuleConfig config;
    PaperState paper = PaperState::Ok;
};

struct ScenarioDispense {
    std::string name;  // the section's name after "Dispense"
    uint16_t module = 0;
    DispenseSpec spec;
};

struct Scenario {
    bool realTiming = true;
    int comPort = 1;
    std::vector<ScenarioModule> modules;
    std::vector<ScenarioDispense> dispenses;
};

// Throws std::runtime_error "<file>:<line>: <what>" on any fault.
Scenario LoadScenario(const std::string& path);
Scenario ParseScenario(const std::string& text, const std::string& name = "scenario");
// Adds the scenario's modules; throws std::invalid_argument as AddModule does.
void ApplyScenario(CSimulator& sim, const Scenario& scenario);
const ScenarioDispense* FindDispense(const Scenario& scenario, const std::string& name);

}  // namespace sim
