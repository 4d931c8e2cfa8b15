// The HubroManager program itself, from a program folder laid out as an installation.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/odbcdb/run_shell.h"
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

}  // namespace
