// The program folder of a control's end-to-end test: the real engine set up
// for the bus simulator's pseudo-terminal, with the language file, and this
// process (the monitor's stand-in) pointed at the folder: its runtime folder,
// where it reaches the engine, and the controls' INI files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

#include "controls/framework/control_catalog.h"
#include "controls/framework/control_ini.h"
#include "tests/engine/app/engine_process.h"

namespace controls_test {

class CControlE2eFolder {
public:
    // The simulator runs sim/scenarios/demo.ini.
    CControlE2eFolder() : bus_(folder_.Path()) {}
    // The simulator runs the scenario of this INI text, written into the folder
    // first because bussim reads it at its start.
    explicit CControlE2eFolder(const std::string& scenarioText)
        : bus_(folder_.Path(), WriteScenario(folder_, scenarioText)) {}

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
    // The catalog of the folder's controls/ with the build's control library
    // (e.g. "PAD310.so") copied there, so that it alone serves its types.
    std::unique_ptr<controls::CControlCatalog> CatalogWith(const std::string& library) {
        std::filesystem::create_directories(folder_.File("controls"));
        std::filesystem::copy_file(std::string(VANTOR_DIST_DIR) + "/" + library,
                                   folder_.File("controls/" + library));
        return std::make_unique<controls::CControlCatalog>(folder_.File("controls"));
    }
    // Waits until the started engine has found each module (hexadecimal
    // addresses): its status words are known to enginectl. Controls hosted
    // after that find the engine serving and their module on its bus.
    ::testing::AssertionResult WaitForModules(std::initializer_list<const char*> addresses,
                                              int timeoutMs) const {
        for (const char* address : addresses) {
            const bool found = engine_test::WaitFor(
                [&] {
                    auto [status, out] = folder_.EngineCtl({"status", address}, 5000);
                    return status == 0 && out.find("FFFFFFFF") == std::string::npos;
                },
                timeoutMs);
            if (!found)
                return ::testing::AssertionFailure()
                       << "the engine has not found " << address << "\n" << Diagnostics();
        }
        return ::testing::AssertionSuccess();
    }
    engine_test::ProgramFolder& Folder() { return folder_; }
    engine_test::BusSimulator& Bus() { return bus_; }
    // The engine's log and output, for failure messages.
    std::string Diagnostics() const {
        return folder_.Log() + support_test::ReadFile(folder_.File("engine.out"));
    }

private:
    static std::string WriteScenario(const engine_test::ProgramFolder& folder,
                                     const std::string& text) {
        const std::string path = folder.File("scenario.ini");
        std::ofstream(path) << text;
        return path;
    }

    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_;
    std::unique_ptr<controls::ScopedIniPaths> paths_;
};

}  // namespace controls_test
