// Notifex.so in the real engine beside Hubro.so, on the bus simulator's demo
// installation and a private demo database shared by both services.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using support_test::Contains;

constexpr int kStartMs = 20000;

TEST(NotifexEndToEndTest, TheEngineRunsTheServiceBesideHubroAndStopsItCleanly) {
    vantor::testing::TempDatabase db({.demo = true});
    db.Connect().Execute(
        "INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod, NotificationAddress) "
        "VALUES ('2', 'STOP', 'EMAIL', 'ops@example.com')");
    engine_test::ProgramFolder folder;
    engine_test::BusSimulator bus(folder.Path());
    ASSERT_FALSE(bus.PortsValue().empty());
    hubro_test::PrepareHubroFolder(folder, bus, "+c");
    folder.SetIni("Service", "Service", "Hubro.so;Notifex.so");
    namespace fs = std::filesystem;
    for (const char* plugin : {"Notifex.so", "NotifexMail.so", "NotifexProbe.so", "NotifexSOAP.so"}) {
        fs::remove(folder.File(plugin));
        fs::copy_file(std::string(VANTOR_DIST_DIR) + "/" + plugin, folder.File(plugin));
    }
    const std::string log = folder.File("notifex.log");
    platform::Ini::WriteString("Log", "FileName", log, folder.File("Notifex.ini"));

    auto engine = folder.StartEngine();
    ASSERT_TRUE(engine->Started());
    EXPECT_TRUE(WaitFor(
        [&] { return Contains(engine_test::LogTexts(log), ".-Service: Total number of tanks to guard [1]"); },
        kStartMs))
        << support_test::ReadFile(log) << support_test::ReadFile(folder.File("engine.out"));
    EXPECT_TRUE(Contains(engine_test::LogTexts(log), ".-Service: Guard tank number [2]"));

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder.File("engine.out"));
    EXPECT_TRUE(Contains(engine_test::LogTexts(log), ".-Service: Messaging unloaded"));
    const auto engineLog = folder.LogTexts();
    EXPECT_FALSE(Contains(engineLog, "Could not start service")) << folder.Log();
}

}  // namespace
