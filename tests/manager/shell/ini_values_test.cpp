// ReadIniValue and WriteIniValue on the system INI file of a fixture folder.

#include "manager/shell/ini_values.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/ui/message_box.h"
#include "tests/fixtures/test_files.h"
#include "tests/manager/manager_fixture.h"

namespace {

using manager::ReadIniValue;
using manager::WriteIniValue;
using support_test::ReadFile;
using support_test::WriteFile;

// One table row: the INI text to write before reading, or none to leave the file absent, then the
// section and key asked for and the exact string ReadIniValue must return.
struct ReadCase {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    const char* section;
    const char* key;
    std::string expected;
};

class ManagerIniRead : public ::testing::TestWithParam<ReadCase> {};

// Each case gets its own temporary folder, so a case without content really reads a path where no
// file exists.
TEST_P(ManagerIniRead, GivesTheValueOrTheSectionsDefault) {
    const ReadCase& c = GetParam();
    support_test::TempDir dir;
    const std::string file = dir.File("Vantoris.ini");
    if (c.content) WriteFile(file, *c.content);
    EXPECT_EQ(ReadIniValue(c.section, c.key, file), c.expected);
}

// Built by concatenation because a string literal would end at the embedded NUL; the std::string
// keeps the NUL and the "cd" after it.
const std::string kWithNul = std::string("[DBManager]\nPassword=ab") + '\0' + "cd\n";

// A default appears only for the Language section (English) when the file, section or key is
// missing; the cases also cover key case folding, trimming of surrounding blanks and a
// 250-character value cut to 199.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerIniRead,
    ::testing::Values(
        ReadCase{"NoFileDBManager", std::nullopt, "DBManager", "Password", ""},
        ReadCase{"NoFileLanguage", std::nullopt, "Language", "PreferedLanguage", "English"},
        ReadCase{"NoSection", "[Other]\nPreferedLanguage=Svenska\n", "Language", "PreferedLanguage",
                 "English"},
        ReadCase{"NoKey", "[Language]\nOther=1\n", "Language", "PreferedLanguage", "English"},
        // The default follows the section name exactly as the manager writes it.
        ReadCase{"SectionCaseGivesNoDefault", std::nullopt, "language", "PreferedLanguage", ""},
        ReadCase{"KeysIgnoreCase", "[dbmanager]\nallowsizing=1\n", "DBManager", "AllowSizing", "1"},
        ReadCase{"Blanks", "[DBManager]\nPassword=   abc   \n", "DBManager", "Password", "abc"},
        ReadCase{"Present", "[Language]\nPreferedLanguage=Svenska\n", "Language",
                 "PreferedLanguage", "Svenska"},
        ReadCase{"LongValueCutTo199", "[DBManager]\nPassword=" + std::string(250, 'x') + "\n",
                 "DBManager", "Password", std::string(199, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManagerIni, ANulInTheValueIsDeleted) {
    support_test::TempDir dir;
    const std::string file = dir.File("Vantoris.ini");
    WriteFile(file, kWithNul);
    const std::string value = ReadIniValue("DBManager", "Password", file);
    EXPECT_EQ(value.find('\0'), std::string::npos);
    // Only the first two characters are checked, so the test holds whether the read keeps the "cd"
    // after the removed NUL or stops there.
    EXPECT_EQ(value.substr(0, 2), "ab");
}

// The first write shows the file is created from nothing; the second, onto a file with a comment,
// a blank line and another section, shows the new key is appended at the end of its own section
// while every other line survives byte for byte.
TEST(ManagerIni, WriteCreatesTheFileAndKeepsOtherLines) {
    platform::MessageBoxRecorder boxes;
    support_test::TempDir dir;
    const std::string file = dir.File("Vantoris.ini");
    EXPECT_TRUE(WriteIniValue("DBManager", "ManagePassword", "x", file));
    EXPECT_EQ(ReadIniValue("DBManager", "ManagePassword", file), "x");

    WriteFile(file, "; installer's note\n[Net]\nPort=COM1\n\n[DBManager]\nPassword=p\n");
    EXPECT_TRUE(WriteIniValue("DBManager", "ManagePassword", "y", file));
    EXPECT_EQ(
        ReadFile(file),
        "; installer's note\n[Net]\nPort=COM1\n\n[DBManager]\nPassword=p\nManagePassword=y\n");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST(ManagerIni, AFailedWriteShowsOneBoxAndStoresNothing) {
    platform::MessageBoxRecorder boxes;
    support_test::TempDir dir;
    const std::string file = dir.File("Vantoris.ini");
    const std::string content = "[DBManager]\nManagePassword=old\n";
    WriteFile(file, content);
    // Mode 0444 makes the file read-only so the write fails; the test then requires false, an
    // unchanged file and exactly one box naming the section, key and path.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_FALSE(WriteIniValue("DBManager", "ManagePassword", "new", file));
    EXPECT_EQ(ReadFile(file), content);
    ASSERT_EQ(boxes.Count(), 1u);
    const platform::MessageBoxRecorder::Box box = boxes.Boxes()[0];
    EXPECT_EQ(box.caption, "Hubro Manager");
    EXPECT_EQ(box.text,
              "75\r\nHubroManager\r\nCould not write [DBManager] ManagePassword to " + file);
}

}  // namespace
