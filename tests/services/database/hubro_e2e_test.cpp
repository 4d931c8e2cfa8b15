// Hubro.so end to end: the real engine loads it from [Service] in a private
// program folder, the bus simulator's modules (demo installation) send every
// request kind to 0x2999, and each one reaches its handler and gets an answer
// the module accepts.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::BusSimulator;
using engine_test::ProgramFolder;
using engine_test::WaitFor;
using support_test::Contains;
using support_test::ReadLines;

constexpr int kStartMs = 20000;

// The demo installation with one dispense per request kind that comes first
// (with no data source every check refuses, which ends a dispense at its first
// request), and one with no request at all, which ends with its transaction record.
std::string WriteScenario(const ProgramFolder& folder) {
    const std::string path = folder.File("demo.ini");
    std::filesystem::copy_file(std::string(VANTOR_SOURCE_DIR) + "/sim/scenarios/demo.ini", path);
    std::ofstream out(path, std::ios::app);
    const struct {
        const char* name;
        const char* pin;
        const char* jobCheck;
        const char* tankCheck;
    } dispenses[] = {
        {"job", "", "job", "bcd"},          // 0x0A
        {"jobtank", "", "tank", "bcd"},     // 0x0D
        {"tankbcd", "", "none", "bcd"},     // 0x0C
        {"tankfloat", "", "none", "float"}, // 0x0E
        {"record", "", "none", "none"},     // the record (0xD0) only
    };
    for (const auto& d : dispenses) {
        out << "\n[Dispense " << d.name << "]\nModule=1000\nPoint=1\nPin=" << d.pin << "\nJob=WO-1\nJobCheck="
            << d.jobCheck << "\nTankCheck=" << d.tankCheck << "\nRequested=1.00\nDispensed=1.00\nValveOpenMs=100\n";
    }
    return path;
}

class HubroEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.PortsValue().empty()) << support_test::ReadFile(folder.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder, bus, "+c", "1000");
        folder.SetIni("Net", "DisableBroadcastServer", "1");
        folder.SetIni("Log", "MaxLines", "1000");
    }

    std::string Dispense(const std::string& name) { return bus.Dispense(name, kStartMs); }

    ProgramFolder folder;
    BusSimulator bus{folder.Path(), WriteScenario(folder)};
};

TEST_F(HubroEndToEndTest, EveryRequestKindFromTheBusReachesItsHandlerAndIsAnswered) {
    auto engine = folder.StartEngine();
    ASSERT_TRUE(engine->Started());
    ASSERT_TRUE(WaitFor([&] { return Contains(ReadLines(folder.File("engine.log")), "S-Starting service 0 [Hubro.so]"); },
                        kStartMs))
        << folder.Log() << support_test::ReadFile(folder.File("engine.out"));
    ASSERT_TRUE(WaitFor([&] { return Contains(ReadLines(folder.File("hubro.log")), "is loaded at"); }, kStartMs));

    // The module only takes an 8-byte reply with the right checksum (anything
    // else ends as "no-reply"), and only 00 00 04 04 for its record.
    const struct {
        const char* dispense;
        const char* result;
        const char* kind;
        const char* handler;
    } cases[] = {
        {"reel1", "refused-user", "UserValidation", "HubroS-IUV: IsUserValid"},
        {"job", "refused-job", "JobValidation", "HubroS-IJV: "},
        {"jobtank", "refused-job", "JobValidation2", "HubroS-IJV: "},
        {"tankbcd", "refused-tank", "TankValidation", "HubroS-ITV: "},
        // The tank comes first; the job check only once the tank passed.
        {"tankfloat", "refused-tank", "TankValidation2", "HubroS-ITV: "},
        // The 63-byte frame's record, after its 4-byte head.
        {"record", "done", "Forward transaction", "HubroS-FWT: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Dispense(c.dispense), std::string("result ") + c.dispense + " " + c.result)
            << support_test::ReadFile(folder.File("hubro.log"));
    }

    // The service holds 0x2999 for good: the engine refuses it to another client.
    {
        const auto [status, output] = folder.EngineCtl({"map", "2999"}, kStartMs);
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find("MapAddress refused"), std::string::npos);
    }

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder.File("engine.out"));

    const std::vector<std::string> log = ReadLines(folder.File("hubro.log"));
    // Each kind is logged by the dispatcher, and its handler's line follows.
    for (const auto& c : cases) {
        const std::string kindLine = std::string("c-HubroS: cb[") + c.kind + "] locale[";
        auto at = std::find_if(log.begin(), log.end(),
                               [&](const std::string& line) { return line.find(kindLine) != std::string::npos; });
        ASSERT_NE(at, log.end()) << c.kind << "\n" << support_test::ReadFile(folder.File("hubro.log"));
        ASSERT_NE(at + 1, log.end());
        EXPECT_NE(at[1].find(c.handler), std::string::npos) << c.kind << ": " << at[1];
    }
    for (const std::string& line : log)  // the PIN never in clear
        EXPECT_FALSE(engine_test::ShowsNumber(line, "1234")) << line;
    EXPECT_FALSE(Contains(log, "Could not register"));
    EXPECT_TRUE(Contains(log, " is unloaded"));
}

}  // namespace
