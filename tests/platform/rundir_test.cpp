/*
 * Tests how RunDir picks the runtime folder, mostly by running the probe as a separate process
 * with a chosen environment through RunProbe, so each resolution starts fresh and its printed line
 * (the path plus a newline) can be compared. The fallback fixture skips where /run/vantor is
 * writable and searchable, because that folder would win, and gives every probe a private
 * XDG_RUNTIME_DIR. The last test calls RunDir in this process to check that the fallback is logged
 * once and then cached.
 */
#include "platform/fs/rundir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"
#include "tests/fixtures/test_files.h"

namespace platform {
namespace {

using test::RunProbe;
using support_test::TempDir;

// Both write and search permission are needed; with both, the system folder is taken before
// anything the fallback tests set.
bool SystemRunDirUsable() {
    return access("/run/vantor", W_OK | X_OK) == 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(PlatformRunDir, SameFolderForProcessesWithDifferentUserEnvironments) {
    TempDir shared, homeA, homeB, xdgA, xdgB;
    // The probes differ in HOME, XDG_RUNTIME_DIR and USER, and the second adds a trailing slash,
    // yet both must print the configured folder without the slash.
    std::string a = RunProbe({"rundir"}, {"VANTOR_RUNDIR=" + shared.Path(), "HOME=" + homeA.Path(),
                                          "XDG_RUNTIME_DIR=" + xdgA.Path(), "USER=alice"});
    std::string b =
        RunProbe({"rundir"}, {"VANTOR_RUNDIR=" + shared.Path() + "/", "HOME=" + homeB.Path(),
                              "XDG_RUNTIME_DIR=" + xdgB.Path(), "USER=bob"});
    EXPECT_EQ(a, shared.Path() + "\n");
    EXPECT_EQ(b, a);
}

TEST(PlatformRunDir, ConfiguredFolderIsCreatedWhenMissing) {
    TempDir base;
    std::string wanted = base.File("run");
    EXPECT_EQ(RunProbe({"rundir"}, {"VANTOR_RUNDIR=" + wanted}), wanted + "\n");
    // The folder created for the probe must not be writable by others.
    EXPECT_EQ(ModeOf(wanted) & S_IWOTH, 0u);
}

class PlatformRunDirFallback : public ::testing::Test {
protected:
    void SetUp() override {
        if (SystemRunDirUsable()) GTEST_SKIP() << "/run/vantor exists here and takes precedence";
        ASSERT_EQ(chmod(xdg_.Path().c_str(), 0700), 0);
    }
    std::string Resolve(const std::string& configured) {
        return RunProbe({"rundir"},
                        {"VANTOR_RUNDIR=" + configured, "XDG_RUNTIME_DIR=" + xdg_.Path()});
    }
    TempDir base_, xdg_;
};

TEST_F(PlatformRunDirFallback, UnsetConfigurationFallsBackToAPrivatePerUserFolder) {
    EXPECT_EQ(Resolve(""), xdg_.File("vantor") + "\n");
    EXPECT_EQ(ModeOf(xdg_.File("vantor")), 0700u);
}

TEST_F(PlatformRunDirFallback, WorldWritableConfiguredFolderIsNeverUsed) {
    std::string open = base_.File("open");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 01777), 0);
    EXPECT_EQ(Resolve(open), xdg_.File("vantor") + "\n");
}

TEST_F(PlatformRunDirFallback, SymbolicLinkIsNotFollowed) {
    std::string real = base_.File("real");
    std::string link = base_.File("link");
    ASSERT_EQ(mkdir(real.c_str(), 0770), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    EXPECT_EQ(Resolve(link), xdg_.File("vantor") + "\n");
    EXPECT_EQ(Resolve(real), real + "\n");
}

TEST_F(PlatformRunDirFallback, RelativeConfigurationIsRefused) {
    EXPECT_EQ(Resolve("relative/run"), xdg_.File("vantor") + "\n");
}

TEST_F(PlatformRunDirFallback, PerUserFolderOpenToOthersIsRefused) {
    std::string personal = xdg_.File("vantor");
    ASSERT_EQ(mkdir(personal.c_str(), 0700), 0);
    ASSERT_EQ(chmod(personal.c_str(), 0770), 0);
    // A per-user folder already open to its group is neither used nor changed: the probe prints an
    // empty line.
    EXPECT_EQ(Resolve(""), "\n");
    EXPECT_EQ(ModeOf(personal), 0770u) << "left as found";
}

TEST_F(PlatformRunDirFallback, FallbackIsLoggedOnceAndCached) {
    test::LogCapture log;
    // Set here because RunDir runs in this process; the second call must come from the cache and
    // add no second log line.
    setenv("XDG_RUNTIME_DIR", xdg_.Path().c_str(), 1);
    unsetenv("VANTOR_RUNDIR");
    EXPECT_EQ(RunDir(), xdg_.File("vantor"));
    EXPECT_EQ(RunDir(), xdg_.File("vantor"));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].first, 'W');
    EXPECT_NE(log.Lines()[0].second.find(xdg_.File("vantor")), std::string::npos);
    EXPECT_EQ(RunDirPath("engine.sock"), xdg_.File("vantor/engine.sock"));
}

}  // namespace
}  // namespace platform
