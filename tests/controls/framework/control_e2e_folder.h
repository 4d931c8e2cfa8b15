// The program folder of a control's end-to-end test: the real engine set up
// for the bus simulator's pseudo-terminal, with the language file, and this
// process (the monitor's stand-in) pointed at the folder: its runtime folder,
// where it reaches the engine, and the controls' INI files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "controls/framework/control_ini.h"
#include "tests/engine/app/engine_process.h"

namespace controls_test {

class CControlE2eFolder {
public:
    // scenario: a scenario file; empty for sim/scenarios/demo.ini.
    explicit CControlE2eFolder(const std::string& scenario = "") : bus_(folder_.Path(), scenario) {}

    // From SetUp: ASSERT_TRUE(e2e.Prepare()).
    ::testing::AssertionResult Prepare() {
        if (bus_.PortsValue().empty())
            return ::testing::AssertionFailure()
                   << support_test::ReadFile(folder_.File("bussim.out"));
        folder_.UseSimulator(bus_, engine_test::FreeUdpPort());
        ::setenv("VANTOR_RUNDIR", folder_.File("run").c_str(), 1);
        paths_ =
            std::make_unique<controls::ScopedIniPaths>(folder_.Ini(), folder_.File("Vistra2.ini"));
        return ::testing::AssertionSuccess();
    }
    engine_test::ProgramFolder& Folder() { return folder_; }
    engine_test::BusSimulator& Bus() { return bus_; }
    // The engine's log and output, for failure messages.
    std::string Diagnostics() const {
        return folder_.Log() + support_test::ReadFile(folder_.File("engine.out"));
    }

private:
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_;
    std::unique_ptr<controls::ScopedIniPaths> paths_;
};

}  // namespace controls_test
