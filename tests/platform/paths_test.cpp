/*
 * Tests the path helpers against fixed cases and against the real file system. The string helpers
 * rename extensions and convert separators. RealPath resolves links and dots, or gives an empty
 * string. The last test checks the paths of the running test program and of the shared library
 * holding SleepMs.
 */
#include "platform/fs/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/time/clock.h"
#include "test_support.h"
#include "tests/fixtures/test_files.h"

namespace platform {
namespace {

// Only the last name's last extension is replaced: "b.tar.gz" becomes "b.tar.ini". A name that
// starts with a dot, like ".hidden", keeps that dot and gains ".ini". An empty extension drops the
// old one along with its dot.
TEST(PlatformPaths, ReplaceExtensionChangesOnlyTheFileName) {
    struct Case {
        const char* path;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"dir/vantor-2.1/engine", "ini", "dir/vantor-2.1/engine.ini"},
        {"/opt/x.y/plugin.so", "ini", "/opt/x.y/plugin.ini"},
        {"/opt/vantor/Vantoris.exe", ".ini", "/opt/vantor/Vantoris.ini"},
        {"engine", "ini", "engine.ini"},
        {"a/b.tar.gz", "ini", "a/b.tar.ini"},
        {"a/.hidden", "ini", "a/.hidden.ini"},
        {"a/file.txt", "", "a/file"},
        {"", "ini", ".ini"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReplaceExtension(c.path, c.ext), c.expected) << c.path;
}

TEST(PlatformPaths, WindowsSeparatorsReadAsSlashes) {
    EXPECT_EQ(FromWindowsPath("..\\data\\Vantoris.ini"), "../data/Vantoris.ini");
    EXPECT_EQ(FileNamePart("/a/b/c.so"), "c.so");
    EXPECT_EQ(FileNamePart("c.so"), "c.so");
}

TEST(PlatformPaths, RealPathResolvesLinksAndDotsOrGivesNothing) {
    support_test::TempDir dir;
    std::string file = dir.File("real.ini");
    support_test::WriteFile(file, "");
    std::string link = dir.File("link.ini");
    ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
    // Expected paths are built on the resolved directory, since the temporary directory's own path
    // may pass through a link.
    std::string realDir = RealPath(dir.Path());
    ASSERT_FALSE(realDir.empty());
    EXPECT_EQ(RealPath(link), realDir + "/real.ini");
    EXPECT_EQ(RealPath(dir.File("./sub/../real.ini")), "");  // "sub" does not exist
    EXPECT_EQ(RealPath(dir.Path() + "/./real.ini"), realDir + "/real.ini");
    EXPECT_EQ(RealPath(dir.File("missing.ini")), "");
}

TEST(PlatformPaths, ProgramAndModulePaths) {
    std::string exe = ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_EQ(FileNamePart(exe), "platform_test");
    // ExecutableDir ends in a slash, so the file name appends directly.
    EXPECT_EQ(ExecutableDir() + "platform_test", exe);
    // A static in the test program maps to the executable itself.
    static int inProgram = 0;
    EXPECT_EQ(ModulePathOf(&inProgram), exe);
    EXPECT_EQ(FileNamePart(ModulePathOf(reinterpret_cast<const void*>(&platform::SleepMs))),
              "libvantor_platform.so");
}

}  // namespace
}  // namespace platform
