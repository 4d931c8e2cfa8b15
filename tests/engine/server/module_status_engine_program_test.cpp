// The engine program with its status engine against the simulated demo
// installation, read by a client in this (another) process: every module is
// listed with its type and words, and a binary-status module that falls
// silent goes offline and then disappears. The engine runs on the real
// clock, so its status times are shortened for the test.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/com/engine_interfaces.h"
#include "tests/engine/app/engine_process.h"

namespace {

using engine_test::BusSimulator;
using engine_test::ChildProcess;
using engine_test::ProgramFolder;
using engine_test::WaitFor;

constexpr int kStartMs = 20000;
constexpr uint32_t kUnknown = 0xFFFFFFFF;

std::map<uint16_t, std::string> ListModules(platform::IEngineLink* engine) {
    std::vector<platform::ModuleListEntry> entries(256);
    uint32_t count = 0;
    std::map<uint16_t, std::string> modules;
    if (engine->ListModules(0, &count, entries.data()) != platform::S_OK) return modules;
    for (uint32_t i = 0; i < count; ++i)
        modules[entries[i].address] = std::string(entries[i].type, strnlen(entries[i].type, 16));
    return modules;
}

bool Offline(platform::IEngineLink* engine, uint16_t address) {
    platform::ModuleStatusWords words{};
    if (engine->GetModuleStatus(address, &words) != platform::S_OK) return false;
    return std::all_of(std::begin(words.word), std::end(words.word), [](uint32_t w) { return w == kUnknown; });
}

TEST(ModuleStatusEngineProgramTest, ListsTheDemoInstallationAndForgetsASilentModule) {
    ProgramFolder folder;
    BusSimulator bus(folder.Path());
    ASSERT_FALSE(bus.PortsValue().empty()) << support_test::ReadFile(folder.File("bussim.out"));
    folder.SetIni("Net", "Port", "com3");
    folder.SetIni("Ports", "COM3", bus.PortsValue());
    folder.SetIni("Net", "BroadcastPort", std::to_string(engine_test::FreeUdpPort()));
    folder.SetIni("Log", "MaxLines", "5000");
    folder.SetIni("Log", "Flags", "+m");
    std::filesystem::copy_file(std::string(VANTOR_DIST_DIR) + "/lang.lan", folder.File("lang.lan"));
    std::vector<std::string> env = folder.Environment();
    // Offline after 5 s, forgotten after 12 s, a status request every 3 s.
    env.push_back("VANTOR_TEST_STATUS_TIME_DIVISOR=5");
    ChildProcess engine({folder.File("engine"), "-h"}, env, folder.File("engine.out"));
    ASSERT_TRUE(engine.Started());

    // This process is the client, on the engine's local socket.
    platform::ComPtr<platform::IEngineLink> link = engine_test::ConnectToEngine(folder, kStartMs);
    ASSERT_TRUE(link) << folder.Log() << support_test::ReadFile(folder.File("engine.out"));

    const std::map<uint16_t, std::string> demo{{0x1000, "KVNX310"}, {0x2000, "QA410"},  {0x3000, "PAD310"},
                                               {0x4000, "NUM310"},  {0x5000, "DIO310"}, {0x8000, "VTR310"}};
    std::map<uint16_t, std::string> listed;
    ASSERT_TRUE(WaitFor([&] { return (listed = ListModules(link.Get())) == demo; }, kStartMs))
        << ::testing::PrintToString(listed) << folder.Log();
    // Every demo type has words: the binary module's own, the old-style
    // module's answer, the derived words of the text modules.
    for (const auto& [address, type] : demo) {
        ASSERT_TRUE(WaitFor([&] { return !Offline(link.Get(), address); }, kStartMs)) << type;
    }

    ASSERT_EQ(bus.Control("silent 4000 on"), "ok");
    bool sawOffline = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            const bool present = ListModules(link.Get()).count(0x4000) != 0;
            if (present && Offline(link.Get(), 0x4000)) sawOffline = true;
            return !present;
        },
        kStartMs))
        << folder.Log();
    EXPECT_TRUE(sawOffline);
    listed = ListModules(link.Get());
    std::map<uint16_t, std::string> rest = demo;
    rest.erase(0x4000);
    EXPECT_EQ(listed, rest);

    const std::vector<std::string> log = folder.LogTexts();
    const auto offline = std::find(log.begin(), log.end(), "m-Module offline addr[4000]");
    const auto gone = std::find(log.begin(), log.end(), "m-Module disconnected addr[4000]");
    EXPECT_NE(offline, log.end()) << folder.Log();
    EXPECT_LT(offline, gone);

    link = nullptr;
    engine.Signal(SIGTERM);
    EXPECT_EQ(engine.WaitExit(kStartMs), 0) << support_test::ReadFile(folder.File("engine.out"));
}

}  // namespace
