/*
 * Checks how library names become paths under the program folder: a .dll or .OCX name turns into
 * the .so beside it unless the named .dll exists, backslashes become slashes and absolute paths
 * stay as given. Opening then loads the fixture by its .dll name and resolves its symbols, and a
 * bare system library name is looked for in the program folder only.
 */
#include "platform/dynlib/dynamic_library.h"

#include <gtest/gtest.h>

#include "platform/fs/paths.h"
#include "test_support.h"
#include "tests/fixtures/test_files.h"

namespace platform {
namespace {

TEST(PlatformDynamicLibrary, NamesResolveAgainstTheProgramFolder) {
    support_test::TempDir dir;
    support_test::WriteFile(dir.File("present.dll"), "");
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"plugin.so", dir.File("plugin.so")},
        {"present.dll", dir.File("present.dll")},  // an existing .dll is taken as named
        {"missing.dll", dir.File("missing.so")},
        {"Control.OCX", dir.File("Control.so")},
        {"sub\\driver.dll", dir.File("sub/driver.so")},
        {"/usr/lib/abs.so", "/usr/lib/abs.so"},
    };
    for (const Case& c : cases) {
        // Each name is resolved with and without a trailing slash on the folder, and both must
        // give the same path.
        EXPECT_EQ(ResolveInProgramFolder(c.name, dir.Path()), c.expected) << c.name;
        EXPECT_EQ(ResolveInProgramFolder(c.name, dir.Path() + "/"), c.expected) << c.name;
    }
}

TEST(PlatformDynamicLibrary, LoadsADllNameAsTheSoInTheProgramFolder) {
    std::string error;
    auto lib = DynamicLibrary::Open("platform_dynlib_fixture.dll", &error);
    ASSERT_TRUE(lib) << error;
    EXPECT_EQ(lib->Path(), ExecutableDir() + "platform_dynlib_fixture.so");
    auto answer = lib->SymbolAs<int (*)()>("vantor_fixture_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // ModulePathOf maps an address inside the loaded code back to the same file that Path reports.
    EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(answer)), lib->Path());
    EXPECT_EQ(lib->Symbol("no_such_export"), nullptr);
}

TEST(PlatformDynamicLibrary, BareNamesNeverComeFromTheLibrarySearchPath) {
    std::string error;
    EXPECT_EQ(DynamicLibrary::Open("libm.so.6", &error), nullptr);
    // The error names the program-folder path that was tried.
    EXPECT_NE(error.find(ExecutableDir() + "libm.so.6"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
