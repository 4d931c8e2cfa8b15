// Hubro.so as the engine and the monitor load it: from a program folder of its
// own, with its INI file beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hubro_plugin_fixture.h"

namespace {

using hubro_test::Contains;
using hubro_test::LogBodies;

namespace fs = std::filesystem;

using HubroPluginTest = hubro_test::HubroPluginFixture;
using hubro_test::ThreadCount;

TEST_F(HubroPluginTest, LoadingStartsNothingAndWritesNothing) {
    WriteIni();
    const size_t threadsBefore = ThreadCount();
    ASSERT_TRUE(Load());
    for (const char* name : {"ExecuteService", "StopService", "GetServiceName", "Properties",
                             "GetPNPCreationMap", "GetPNPCreationMap2", "GetPNPCreationWarningMap"}) {
        EXPECT_NE(library_->Symbol(name), nullptr) << name;
    }
    EXPECT_EQ(ThreadCount(), threadsBefore);
    Unload();
    EXPECT_FALSE(fs::exists(log_));
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST_F(HubroPluginTest, ServiceNameIsTheSameTextInTheSameStorage) {
    ASSERT_TRUE(Load());
    auto* name = Fn<const char*()>("GetServiceName");
    ASSERT_NE(name, nullptr);
    const char* first = name();
    const std::string text = first;
    const char* second = name();
    EXPECT_EQ(first, second);
    EXPECT_EQ(text, second);
    EXPECT_EQ(text, "Vantor Hubro Service v[1.00]");
}

// Without a Qt application in the process (the monitor's use of the library,
// a test) no dialog can be shown: nothing happens and the answer is 0.
TEST_F(HubroPluginTest, PropertiesAnswersZero) {
    ASSERT_TRUE(Load());
    auto* properties = Fn<int()>("Properties");
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties(), 0);
}

// Without an engine the service cannot map its address: it refuses, leaves no
// thread behind and can be unloaded at once, as the host does.
TEST_F(HubroPluginTest, StartWithoutAnEngineRefusesAndLeavesNothingRunning) {
    WriteIni("[Service]\nValidationType=2\n");
    const size_t threadsBefore = ThreadCount();
    ASSERT_TRUE(Load());
    auto* execute = Fn<int()>("ExecuteService");
    ASSERT_NE(execute, nullptr);
    EXPECT_EQ(execute(), 0);
    Unload();
    EXPECT_EQ(ThreadCount(), threadsBefore);

    std::vector<std::string> lines = LogBodies(log_);
    EXPECT_TRUE(Contains(lines, " is loaded at [0x")) << lines.front();
    EXPECT_TRUE(Contains(
        lines, ".-     HubroS: The connection string for the database is [DSN=VantorDB]."));
    EXPECT_TRUE(Contains(lines, ".-     HubroS: IJV/FWT use validation model -> 2"));
    EXPECT_TRUE(Contains(
        lines, "*-HubroS: ExecuteService -> e[Could not register the service address 2999]"));
}

// The dealer-system drivers the INI file lists are started before the
// registration, and released again when the start is refused.
TEST_F(HubroPluginTest, RefusedStartReleasesTheDriversItLoaded) {
    const std::string calls = dir_.File("driver-calls.txt");
    const std::string driver =
        std::string(VANTOR_TEST_BINARY_DIR) + "/fixtures/drivers/ulx_accept.so";
    ASSERT_TRUE(fs::exists(driver));
    WriteIni("[ULX]\nULX=" + driver + "\n");
    ::setenv("VANTOR_ULX_TEST_LOG", calls.c_str(), 1);
    ASSERT_TRUE(Load());
    auto* execute = Fn<int()>("ExecuteService");
    ASSERT_NE(execute, nullptr);
    EXPECT_EQ(execute(), 0);
    Unload();
    ::unsetenv("VANTOR_ULX_TEST_LOG");

    std::string all = hubro_test::ReadFile(calls);
    EXPECT_NE(all.find("ulx_accept.so|ExecuteService"), std::string::npos) << all;
    EXPECT_NE(all.find("ulx_accept.so|StopService"), std::string::npos) << all;
    EXPECT_LT(all.find("|ExecuteService"), all.find("|StopService"));
}

TEST_F(HubroPluginTest, StopWithoutAStartDoesNothing) {
    WriteIni();
    ASSERT_TRUE(Load());
    auto* stop = Fn<void()>("StopService");
    ASSERT_NE(stop, nullptr);
    stop();
    Unload();
    EXPECT_FALSE(fs::exists(log_));
}

}  // namespace
