// The PLC and tank monitor dialogs under test: the engine double with the
// simulator's PLC I/O and tank monitor modules behind it, the settings files
// in a private folder, and every message box recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "sim/simulator.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace plc_test {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kVtr410 = 0x8000;
constexpr uint16_t kVtr310 = 0x8100;
constexpr uint16_t kDio410 = 0x5000;
constexpr uint16_t kDio310 = 0x5100;

class PlcDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        Add("VTR410", kVtr410, "LD p1rq AND NOT p1b OUT p1o\r\nLD p1s OUT rc1\r\n");
        Add("VTR310", kVtr310);
        Add("DIO410", kDio410);
        Add("DIO310", kDio310);
    }
    void Add(const char* type, uint16_t address, const std::string& program = "") {
        sim::ModuleConfig c;
        c.type = type;
        c.address = address;
        c.program = program;
        engine_.Sim().AddModule(c);
    }
    sim::CSimModule& Module(uint16_t address) { return *engine_.Sim().FindModule(address); }
    // The requests the module heard with this selector (menu code) and command.
    std::vector<sim::HeardRequest> Heard(uint16_t address, uint16_t selector, uint8_t command) {
        std::vector<sim::HeardRequest> out;
        for (auto& r : Module(address).Requests())
            if (r.selector == selector && r.command == command) out.push_back(r);
        return out;
    }
    // Every menu code the module heard written, in order.
    std::vector<uint16_t> Written(uint16_t address) {
        std::vector<uint16_t> codes;
        for (auto& r : Module(address).Requests())
            if (r.command == 0x03) codes.push_back(r.selector);
        return codes;
    }
    std::vector<uint16_t> Read(uint16_t address) {
        std::vector<uint16_t> codes;
        for (auto& r : Module(address).Requests())
            if (r.command == 0x00) codes.push_back(r.selector);
        return codes;
    }

    testing_support::TempRunDir run_;
    controls_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    fake::EngineDouble engine_;
};

}  // namespace plc_test
