// The download pass end to end: in this process, against the real engine
// program on the bus simulator's demo installation, whose printer module at
// 2000 holds transactions.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

#include "platform/ini/ini.h"
#include "recording_view.h"
#include "tests/engine/app/engine_process.h"
#include "tools/download/fetch_pass.h"

namespace {

TEST(DownloadEndToEndTest, ThePassWritesTheModulesTransactionsThroughTheEngine) {
    engine_test::ProgramFolder folder;
    engine_test::BusSimulator bus(folder.Path());
    ASSERT_FALSE(bus.PortsValue().empty()) << support_test::ReadFile(folder.File("bussim.out"));
    ASSERT_EQ(bus.Control("transactions 2000 add 12"), "transactions 2000 next 13");
    folder.UseSimulator(bus, engine_test::FreeUdpPort());
    auto engine = folder.StartEngine();
    ASSERT_TRUE(engine->Started());
    // This process reaches the engine as any client on the PC does.
    for (const std::string& entry : folder.Environment()) {
        const size_t eq = entry.find('=');
        if (entry.compare(0, eq, "VANTOR_RUNDIR") == 0)
            ::setenv("VANTOR_RUNDIR", entry.c_str() + eq + 1, 1);
    }
    const std::string ini = folder.File("db.ini");
    const std::string out = folder.File("transactions.txt");
    platform::Ini::WriteString("DB", "Address", "2000", ini);
    platform::Ini::WriteString("DB", "FileName", out, ini);
    download_test::RecordingView view;
    download::CFetchPassOptions options;
    options.iniPath = ini;
    download::CFetchPass pass(std::move(options), view);
    pass.Open();
    // The engine lists the printer module once it has heard it.
    ASSERT_TRUE(engine_test::WaitFor(
        [&] {
            pass.Run();
            return platform::Ini::GetString("DB", "LastRecord", "", ini) == "12";
        },
        30000))
        << view.Activity() << "\n"
        << folder.Log();
    const auto lines = support_test::ReadLines(out);
    ASSERT_EQ(lines.size(), 12u);
    // Record 2: tank and reel 2, "Gear oil ATF" from the module's tank table.
    EXPECT_EQ(lines[1],
              "00002,05/03/2024,WO-1      ,       1, 2, 2,   Gear oil ATF, ,  3.250,00\r");
    EXPECT_EQ(view.Activity(), "Transaction [13] not found, all records downloaded.");
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(30000), 0);
}

}  // namespace
