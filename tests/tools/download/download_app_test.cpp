// The download tool's start and end: its own INI file named after the
// program, the four [Service] lines, the dialog, the unload line.

#include "tools/download/download_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ini/ini.h"
#include "support/log_testing.h"
#include "support/module_paths.h"
#include "tests/fixtures/test_files.h"
#include "tests/tools/qt_tool_test.h"
#include "tools/download/fetcher_dialog.h"

namespace {

using support_test::Contains;

TEST(DownloadAppTest, StartLogsTheServiceKeysAndEndsWithTheUnload) {
    tools_test::App();
    support_test::TempDir dir;
    // The program's own INI file: its name with ".ini" appended (it has no extension).
    const std::string ini = support::GetModuleIniPath();
    ASSERT_EQ(ini, support::ThisModulePath() + ".ini");
    const std::string log = dir.File("db.log");
    support_test::WriteFile(
        ini, "[Log]\nFileName=" + log + "\nMaxLines=100\n[Service]\nSplitChar=/\nPcTime=1\n");
    bool shown = false;
    download::FetcherInitInstance([&](download::CFetcherDialog& dialog) {
        shown = dialog.windowTitle().toStdString() == download::DownloadTitle();
    });
    support::testing::ResetLogState();
    std::filesystem::remove(ini);
    EXPECT_TRUE(shown);
    const auto lines = support_test::LogBodies(log);
    EXPECT_TRUE(Contains(lines, "is loaded at [0x"));
    EXPECT_TRUE(Contains(lines, ".-SplitChar is set to [/]."));
    EXPECT_TRUE(Contains(lines, ".-PcTime is set to [1]."));
    EXPECT_TRUE(Contains(lines, ".-Start: PcFluidNameAndPartNo is set to [0]."));
    EXPECT_TRUE(Contains(lines, ".-PcUserName is set to []."));
    EXPECT_TRUE(Contains(lines, "is unloaded"));
}

}  // namespace
