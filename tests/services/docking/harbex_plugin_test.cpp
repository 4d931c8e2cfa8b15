// Harbex.so as the engine loads it, from a program folder of its own with its
// INI file beside it: its name, a start and stop without an engine, and a
// first pass against the engine double registered in this process.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "brand/brand.h"
#include "platform/ini/ini.h"
#include "platform/time/clock.h"
#include "sim/simulator.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/support/plugin_fixture.h"

namespace {

using support_test::Contains;
using support_test::LogBodies;
using support_test::ThreadCount;

class HarbexPluginTest : public support_test::PluginFolderFixture {
protected:
    void SetUp() override {
        PrepareFolder({"Harbex.so"}, {"brand.so", "libvantor_platform.so", "libvantor_odbc.so"});
        log_ = dir_.File("harbex.log");
        support_test::WriteFile(
            dir_.File("Harbex.ini"),
            "[Log]\nFileName=" + log_ + "\nMaxLines=500\nFlags=+ims\n[Service]\nPcTime=1\n");
    }
    bool Load() { return PluginFolderFixture::Load("Harbex.so"); }
    std::vector<std::string> Log() const { return LogBodies(log_); }

    std::string log_;
};

TEST_F(HarbexPluginTest, LoadingStartsNothingAndTheNameCarriesTheVersion) {
    const size_t threadsBefore = ThreadCount();
    ASSERT_TRUE(Load());
    EXPECT_EQ(library_->Symbol("Properties"), nullptr);
    EXPECT_EQ(ThreadCount(), threadsBefore);
    auto* name = Fn<const char*()>("GetServiceName");
    ASSERT_NE(name, nullptr);
    const char* first = name();
    EXPECT_EQ(std::string(first),
              std::string(BrandGetProductGroupName()) + " Harbex Service v[1.10]");
    EXPECT_EQ(name(), first);  // the same storage
    Unload();
    EXPECT_FALSE(std::filesystem::exists(log_));
}

// The engine stops it at once: the guard ends at its first wait, before it
// ever connects, and nothing of it is left running.
TEST_F(HarbexPluginTest, AStopRightAfterTheStartEndsEverything) {
    const size_t threadsBefore = ThreadCount();
    ASSERT_TRUE(Load());
    EXPECT_EQ(Fn<int()>("ExecuteService")(), 1);
    Fn<void()>("StopService")();
    EXPECT_EQ(ThreadCount(), threadsBefore);
    Unload();
    const auto log = Log();
    EXPECT_TRUE(Contains(log, "Harbex.so is loaded at [0x"));
    EXPECT_TRUE(Contains(log, ".-Start: PcTime is set to [1]."));
    EXPECT_TRUE(Contains(log, ".-Start: PcFluidNameAndPartNo is set to [0]."));
    EXPECT_TRUE(Contains(log, "Harbex.so is unloaded"));
    EXPECT_FALSE(Contains(log, "Removing module"));
}

class HarbexPluginPassTest : public HarbexPluginTest,
                             public ::testing::WithParamInterface<vantor::testing::DbKind> {};

// In the engine's process: the first pass 5 s after the start copies the
// module's records; the stop removes the guarded module.
TEST_P(HarbexPluginPassTest, TheFirstPassCopiesTheRecordsIntoTheDatabase) {
    platform::ScopedClockOverride clock;
    vantor::testing::SystemDatabase db(GetParam());
    db.ServeThisProcess();  // "VantorDB", as the brand library's key names it
    fake::EngineDouble engine;
    engine.Sim().AddModule("QA410").AddSeededTransactions(3);
    ASSERT_TRUE(Load());
    ASSERT_EQ(Fn<int()>("ExecuteService")(), 1);
    bool copied = false;
    for (int i = 0; i < 600 && !copied; ++i) {
        clock.AdvanceMs(5000);  // the first wait, whenever the guard began it
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        copied = db.Connect().QueryValue("SELECT COUNT(*) FROM Harbex") == "3";
    }
    EXPECT_TRUE(copied);
    Fn<void()>("StopService")();
    Unload();
    const auto log = Log();
    EXPECT_TRUE(Contains(log, ".-Guarding new module[QA410] at address[2000]"));
    EXPECT_TRUE(Contains(
        log, ".-2000:   -> Transaction[3] downloaded and added as Transaction[3] to PC database"));
    EXPECT_TRUE(Contains(log, ".-Stop: Removing module[QA410] at address[2000] due to closedown"));
    EXPECT_EQ(platform::Ini::GetString("Modules", "2000", "", dir_.File("Harbex.ini")), "3");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, HarbexPluginPassTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
