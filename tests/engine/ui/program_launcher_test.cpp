/*
 * Tests the program-launch and shortcut-menu helpers. They split a desktop entry's Exec line into
 * arguments, read it from the [Desktop Entry] group only, resolve and start programs, and sort a
 * run folder's files into menu entries. StartProgram gives a pid or nothing, and started children
 * are counted until ReapStartedPrograms collects them.
 */
#include "engine/ui/program_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/ui/shortcut_menu.h"
#include "tests/fixtures/test_files.h"

namespace {

namespace fs = std::filesystem;

// Field codes vanish, even inside a word ("--x=%i" gives "--x="); %% gives %; quotes group words
// with backslash escapes; runs of spaces split once; empty gives no arguments.
TEST(DesktopExecTest, SplitsQuotesAndDropsFieldCodes) {
    struct Case {
        const char* exec;
        std::vector<std::string> arguments;
    } cases[] = {
        {"editor %f", {"editor"}},
        {"/usr/bin/app --open %U --title \"My File\"", {"/usr/bin/app", "--open", "--title", "My File"}},
        {"app \"quoted \\\"inner\\\" \\\\ text\"", {"app", "quoted \"inner\" \\ text"}},
        {"app 100%% --x=%i", {"app", "100%", "--x="}},
        {"  app   a  ", {"app", "a"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::SplitDesktopExec(c.exec), c.arguments) << c.exec;
}

TEST(DesktopExecTest, ReadsTheExecOfTheDesktopEntryGroupOnly) {
    support_test::TempDir dir;
    support_test::WriteFile(dir.File("a.desktop"),
                            "# comment\n[Other]\nExec=wrong\n[Desktop Entry]\nName=A\nExec = /bin/true -x %F\n");
    // The Exec under [Other] is ignored; spaces around '=' are allowed and %F is dropped.
    EXPECT_EQ(engine::ReadDesktopExec(dir.File("a.desktop")), (std::vector<std::string>{"/bin/true", "-x"}));
    support_test::WriteFile(dir.File("b.desktop"), "[Desktop Entry]\nName=B\n");
    // A [Desktop Entry] group without Exec gives no arguments.
    EXPECT_TRUE(engine::ReadDesktopExec(dir.File("b.desktop")).empty());
}

TEST(ProgramLauncherTest, StartsByAbsolutePathWithOnlyTheStandardDescriptors) {
    support_test::TempDir dir;
    // Bare names are looked up in PATH, relative entries never.
    EXPECT_EQ(engine::ResolveExecutable("sh").front(), '/');
    EXPECT_EQ(engine::ResolveExecutable("no-such-program-here"), "");
    EXPECT_EQ(engine::ResolveExecutable("./sh"), "");
    // A bare name is not started directly, and neither is a missing file.
    EXPECT_FALSE(engine::StartProgram("sh", {}).has_value());
    EXPECT_FALSE(engine::StartProgram(dir.File("Vistra2"), {"-PNP"}).has_value());

    // A descriptor of ours without close-on-exec still does not reach the child.
    const int leaked = ::dup(1);
    ASSERT_GE(leaked, 3);
    const std::string out = dir.File("fds");
    const auto pid = engine::StartProgram("/bin/sh", {"-c", "ls /proc/self/fd > '" + out + "'"});
    ASSERT_TRUE(pid.has_value());
    // Reaps for up to 500 × 10 ms = 5 s until the child is collected.
    for (int i = 0; i < 500 && engine::StartedProgramCount() > 0; ++i) {
        ::usleep(10000);
        engine::ReapStartedPrograms();
    }
    ::close(leaked);
    EXPECT_EQ(engine::StartedProgramCount(), 0u);
    // 0-2 and the descriptor ls reads the folder with.
    EXPECT_EQ(support_test::ReadFile(out), "0\n1\n2\n3\n");
}

// The .desktop suffix is matched in any case and dropped from the text; a folder becomes an entry
// with children.
TEST(ShortcutFolderTest, DesktopFilesLoseTheirSuffixAndFoldersBecomeSubMenus) {
    support_test::TempDir dir;
    fs::create_directories(dir.File("run/Tools"));
    support_test::WriteFile(dir.File("run/Tools/Editor.DESKTOP"), "[Desktop Entry]\nExec=/bin/true\n");
    support_test::WriteFile(dir.File("run/.desktop"), "");
    support_test::WriteFile(dir.File("run/notes.txt"), "");
    support_test::WriteFile(dir.File("run/tool.sh"), "#!/bin/sh\n");
    ::chmod(dir.File("run/tool.sh").c_str(), 0755);
    std::vector<engine::ShortcutEntry> entries = engine::ReadShortcutFolder(dir.File("run"));
    std::map<std::string, const engine::ShortcutEntry*> byText;
    for (const auto& e : entries) byText[e.text] = &e;
    ASSERT_EQ(entries.size(), 4u);
    ASSERT_TRUE(byText.count("Tools"));
    EXPECT_TRUE(byText["Tools"]->folder);
    ASSERT_EQ(byText["Tools"]->children.size(), 1u);
    EXPECT_EQ(byText["Tools"]->children[0].text, "Editor");
    EXPECT_EQ(byText["Tools"]->children[0].kind, engine::ShortcutKind::Desktop);
    // A name that is only the suffix stays an Other entry under its full name.
    EXPECT_EQ(byText[".desktop"]->kind, engine::ShortcutKind::Other);  // no name before the suffix
    EXPECT_EQ(byText["notes.txt"]->kind, engine::ShortcutKind::Other);
    EXPECT_EQ(byText["tool.sh"]->kind, engine::ShortcutKind::Executable);
    // Running an Other shortcut fails.
    EXPECT_FALSE(engine::RunShortcut(*byText["notes.txt"]));
    EXPECT_TRUE(engine::ReadShortcutFolder(dir.File("missing")).empty());
}

}  // namespace
