// The Quarv program itself: banner, the default script in the current folder, exit codes.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/odbc/odbc.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"

namespace {

using vantor::testing::TempDatabase;
using vantor::testing::TempDatabaseOptions;

// The temporary database provides the data source that the child program inherits. With schema
// false it starts without the system's tables, so "seen" is the only table a script adds.
class QuarvProgram : public ::testing::Test {
protected:
    QuarvProgram() : db_(TempDatabaseOptions{.schema = false}) {}

    // Runs the program in the test's folder (it inherits the private data source).
    int Start(const std::string& arguments) {
        // Changing into the folder makes relative script names and the default quarv.txt resolve
        // there. exec makes the shell's status the program's own exit code.
        auto result = vantor::testing::RunShell(
            "cd '" + folder_ + "' && exec '" VANTOR_DIST_DIR "/Quarv' " + arguments);
        output_ = result.output;
        return result.status;
    }
    void Write(const std::string& name, const std::string& text) {
        // Binary mode keeps each "\n" exactly as written.
        std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
    }
    // The program's output after its five banner lines.
    std::string AfterBanner() const {
        // Skips five newlines. For a banner of rule, product, "Version 1.00", rule and an empty
        // line, the text after it starts at "Error opening file". Output with fewer than five
        // lines gives an empty string.
        size_t pos = 0;
        for (int i = 0; i < 5 && pos != std::string::npos; ++i) {
            pos = output_.find('\n', pos);
            if (pos != std::string::npos) ++pos;
        }
        return pos == std::string::npos ? std::string() : output_.substr(pos);
    }

    TempDatabase db_;
    support_test::TempDir dir_{"quarv"};
    const std::string folder_ = dir_.Path();
    std::string output_;
};

TEST_F(QuarvProgram, PrintsItsBannerWithTheProductAndItsVersion) {
    // The folder has no quarv.txt, so the run ends with "Error opening file" and still exits 0.
    EXPECT_EQ(Start(""), 0);
    const std::string rule(35, '-');
    ASSERT_EQ(output_.rfind(rule + "\n", 0), 0u) << output_;
    const size_t line2 = rule.size() + 1;
    const size_t line3 = output_.find('\n', line2) + 1;
    const std::string product = output_.substr(line2, line3 - line2);
    // The product line must be longer than its 22-character ending, so some name comes before "
    // ODBC query line tool".
    EXPECT_GT(product.size(), std::string(" ODBC query line tool\n").size());
    EXPECT_EQ(product.substr(product.size() - 22), " ODBC query line tool\n");
    EXPECT_EQ(output_.substr(line3), "Version 1.00\n" + rule + "\n\n" + "Error opening file\n");
}

TEST_F(QuarvProgram, RunsQuarvTxtFromTheCurrentFolderWithoutArguments) {
    Write("quarv.txt", "VantorDB\nCREATE TABLE seen (x)\n");
    EXPECT_EQ(Start(""), 0);
    EXPECT_EQ(AfterBanner(),
              "Line1...OK [OPENODBC] [VantorDB]\nLine2...OK [CREATE TABLE seen (x)]\n");
    EXPECT_EQ(db_.Connect().QueryValue("SELECT Count(*) FROM sqlite_master WHERE name='seen'"),
              "1");
}

TEST_F(QuarvProgram, ExitCodesTellARefusedDataSourceFromEverythingElse) {
    Write("script.txt", "VantorDB\nSELEC 1\n");
    Write("bad.txt", "NoSuchSource\nSELECT 1\n");
    // With two arguments the program still only reports "Error opening file" and exits 0. Only a
    // data source that refuses the connection on Line1 makes it exit 1.
    EXPECT_EQ(Start("script.txt"), 0);  // a failing statement is handled
    EXPECT_EQ(Start("script.txt script.txt"), 0);
    EXPECT_EQ(AfterBanner(), "Error opening file\n");
    EXPECT_EQ(Start("bad.txt"), 1);
    EXPECT_EQ(AfterBanner().rfind("Line1...ERROR [", 0), 0u) << output_;
}

}  // namespace
