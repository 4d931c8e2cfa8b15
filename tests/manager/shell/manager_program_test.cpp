// The HubroManager program itself, from a program folder laid out as an installation and
// started from elsewhere, as a desktop launcher or a shell starts it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/manager/manager_fixture.h"

namespace {

namespace fs = std::filesystem;

// The program copied into the fixture's "manager" folder, so that it finds its folder,
// its libraries ("$ORIGIN/..") and everything else through ".." as installed.
std::string InstallProgram(const manager_test::CManagerFixture& folder) {
    const std::string dist = VANTOR_DIST_DIR;
    for (const char* library : {"libvantor_platform.so", "libvantor_odbc.so"})
        fs::create_symlink(dist + "/" + library, folder.File(library));
    const std::string program = folder.StartFolder() + "/HubroManager";
    fs::copy_file(dist + "/manager/HubroManager", program);
    return program;
}

TEST(ManagerProgram, WithoutTheBrandLibraryItSaysWhyAndEnds) {
    manager_test::CManagerFixture folder({.brand = false});
    const std::string program = InstallProgram(folder);
    // Started from elsewhere, as a desktop launcher starts it from the home folder.
    const vantor::testing::ShellResult result =
        vantor::testing::RunShell("cd / && QT_QPA_PLATFORM=offscreen '" + program + "' 2>&1");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Hubro Manager: Could not load the brand library " +
                                 folder.StartFolder() + "/../brand.so"),
              std::string::npos)
        << result.output;
}

// The lines of the program's output that begin with `prefix`.
std::vector<std::string> LinesStarting(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

// Started from a folder that is not its own with the data-source settings as a user
// gives them: the program makes its own folder current before it connects, so absolute
// settings work from anywhere and relative ones no longer name the settings folder.
struct StartCase {
    const char* name;
    bool absolute;  // ODBCSYSINI and ODBCINI absolute, else relative to where it starts
};

class ManagerProgramStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ManagerProgramStart, FromAnotherFolder) {
    const StartCase& c = GetParam();
    manager_test::CManagerFixture folder;
    const std::string program = InstallProgram(folder);
    // Started from the program folder's parent, a folder that is not the program's own.
    const fs::path from = fs::path(folder.ProgramFolder()).parent_path();
    const fs::path settings = vantor::testing::TempDatabase::OdbcConfigFolder();
    const std::string sysIni = c.absolute ? settings.string() : settings.lexically_relative(from).string();
    const std::string odbcIni = (fs::path(sysIni) / "odbc.ini").string();
    // Offscreen, a message box is written to stderr as "<title>: <text>" and answered.
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    const vantor::testing::ShellResult result = vantor::testing::RunShell(
        "cd '" + from.string() + "' && timeout 120 env QT_QPA_PLATFORM=offscreen "
        "ASAN_OPTIONS='" + asan + ":verify_asan_link_order=0' LD_PRELOAD='" MAIN_WINDOW_PROBE
        "' ODBCSYSINI='" + sysIni + "' ODBCINI='" + odbcIni + "' '" + program + "' 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    const std::vector<std::string> boxes = LinesStarting(result.output, "Hubro Manager: ");
    const std::vector<std::string> seen = LinesStarting(result.output, "probe: ");
    if (c.absolute) {
        EXPECT_TRUE(boxes.empty()) << result.output;
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "probe: title \"Hubro Manager\"", "probe: menu \"&File\"",
                            "probe: menu \"&View\"", "probe: menu \"&Manage\"",
                            "probe: menu \"&Reports\"", "probe: menu \"&Window\"",
                            "probe: menu \"&Help\""}))
            << result.output;
    } else {
        // Every caption's lookup fails: the driver is no longer found from the program's folder.
        EXPECT_FALSE(boxes.empty()) << result.output;
        EXPECT_NE(result.output.find("Can't open lib 'SQLite3'"), std::string::npos)
            << result.output;
        ASSERT_FALSE(seen.empty()) << result.output;
        EXPECT_EQ(seen.front(), "probe: title \"\"");
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ManagerProgramStart,
                         ::testing::Values(StartCase{"Absolute", true},
                                           StartCase{"Relative", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
