/*
 * Tests the module path helpers and the ';'-separated lists read from an INI key. CIniListValue
 * reads its key from the file again on each call and falls back to its default when the key or
 * file is missing. Value() holds the last part it returned, while GetListItem splits a given text
 * with no file involved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/paths.h"
#include "support/ini_list_value.h"
#include "support/module_paths.h"
#include "tests/fixtures/test_files.h"

namespace {

TEST(ModulePathsTest, ProgramIniIsNamedAfterTheProgram) {
    // The test program has no extension: ".ini" is appended to its name.
    std::string self = platform::ExecutablePath();
    EXPECT_EQ(support::ThisModulePath(), self);
    // The program name has no extension to replace, so ".ini" and any given extension are appended
    // after a dot.
    EXPECT_EQ(support::GetModuleIniPath(), self + ".ini");
    EXPECT_EQ(support::GetModulePathWithExt("log"), self + ".log");
    EXPECT_EQ(support::GetModulePathWithExt("$$$"), self + ".$$$");
    EXPECT_NE(support::ThisModuleBase(), 0u);
}

struct ListCase {
    const char* value;
    int count;
    std::vector<std::string> items;  // items 0 .. count-1
    std::string lastPart;            // Value() after GetCount
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << support_test::CaseName(std::string("list ") + c.value); }

class IniListValueTest : public ::testing::TestWithParam<ListCase> {};

// Value() is empty before any read, holds the last part after GetCount, and holds each item after
// its GetItem.
TEST_P(IniListValueTest, CountAndItems) {
    const ListCase& c = GetParam();
    support_test::TempDir dir;
    std::string ini = dir.File("list.ini");
    support_test::WriteFile(ini, std::string("[Plugins]\nList=") + c.value + "\n");
    support::CIniListValue list("Plugins", "List", ini, "unused");
    EXPECT_EQ(list.Value(), "");
    EXPECT_EQ(list.GetCount(), c.count) << "'" << c.value << "'";
    EXPECT_EQ(list.Value(), c.lastPart);
    for (int i = 0; i < c.count; ++i) {
        EXPECT_EQ(list.GetItem(i), c.items[i]) << "'" << c.value << "' item " << i;
        EXPECT_EQ(list.Value(), c.items[i]);
    }
}

// Items are split at ';' with blanks kept. A ';' at the end adds no item, so "a;b;" counts 2 while
// its last part is the empty text after that ';'.
INSTANTIATE_TEST_SUITE_P(
    Lists, IniListValueTest,
    ::testing::Values(ListCase{"a;b;c", 3, {"a", "b", "c"}, "c"}, ListCase{"a;b;", 2, {"a", "b"}, ""},
                      ListCase{"", 0, {}, ""}, ListCase{";", 1, {""}, ""}, ListCase{";b", 2, {"", "b"}, "b"},
                      ListCase{"a;;b", 3, {"a", "", "b"}, "b"},
                      ListCase{" x.so ; y.dll", 2, {"x.so ", " y.dll"}, " y.dll"},
                      ListCase{"single", 1, {"single"}, "single"}));

// An index past the end gives the last part, and a negative index gives the first.
TEST(IniListValueTest, IndexBeyondTheLastItemGivesTheLastItem) {
    EXPECT_EQ(support::GetListItem("a;b;c", 5), "c");
    EXPECT_EQ(support::GetListItem("a;b;", 5), "");
    EXPECT_EQ(support::GetListItem("a;b;c", -1), "a");
    EXPECT_EQ(support::GetListItem("", 0), "");
}

class IniListFileTest : public ::testing::Test {
protected:
    support_test::TempDir dir_;
    std::string ini_ = dir_.File("list.ini");
};

TEST_F(IniListFileTest, DefaultAndBufferSize) {
    const std::string& ini = ini_;
    support_test::WriteFile(ini, "[S]\nLong=abcdefgh\n");
    support::CIniListValue missing("S", "Missing", ini, "d1;d2");
    EXPECT_EQ(missing.GetCount(), 2);
    EXPECT_EQ(missing.GetItem(1), "d2");
    support::CIniListValue cut("S", "Long", ini, "");
    // Read(4) keeps three characters, so the size includes room for a terminator.
    EXPECT_EQ(cut.Read(4), "abc");
    EXPECT_EQ(cut.Value(), "abc");
    support::CIniListValue noFile("S", "Long", dir_.File("none.ini"), "only");
    EXPECT_EQ(noFile.GetCount(), 1);
}

TEST_F(IniListFileTest, EveryCallReadsTheFileAgain) {
    support_test::WriteFile(ini_, "[S]\nL=a;b\n");
    support::CIniListValue list("S", "L", ini_, "");
    EXPECT_EQ(list.GetCount(), 2);
    support_test::WriteFile(ini_, "[S]\nL=a;b;c\n");
    // Nothing is cached, so the rewritten file is seen by the next call.
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetItem(2), "c");
}

}  // namespace
