/*
 * Checks ElfFile against a built plugin fixture and against files that are not ELF: the plugin's
 * exports include its named entry points but not the imported malloc or any name containing
 * "support", while a plain text file and a missing path give no symbol list and no section bytes,
 * with OpenError 0 for the opened text file and ENOENT for the missing one.
 */
#include "support/elf_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/fixtures/test_files.h"

namespace {

// Linear search; symbol lists here are small and unsorted, so no ordering is assumed.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ElfFileTest, ExportedSymbolsAreTheDefinedDynamicOnes) {
    support::ElfFile plugin(std::string(VANTOR_TEST_BINARY_DIR) + "/fixtures/logplugin.so");
    ASSERT_TRUE(plugin.IsElf());
    auto names = plugin.ExportedSymbols();
    ASSERT_TRUE(names.has_value());
    EXPECT_TRUE(Contains(*names, "LogPluginStart"));
    EXPECT_TRUE(Contains(*names, "LogPluginFormatIni"));
    // Hidden support code and imported C library functions are not exports.
    EXPECT_FALSE(Contains(*names, "malloc"));
    // Every exported name is checked, so any symbol with "support" in it, hidden or not, fails the
    // test with its name printed.
    for (const std::string& n : *names) EXPECT_EQ(n.find("support"), std::string::npos) << n;
}

TEST(ElfFileTest, OtherFilesGiveNoAnswer) {
    support_test::TempDir dir;
    support_test::WriteFile(dir.File("text"), "plain text");
    support::ElfFile text(dir.File("text"));
    // The file opens without error but fails the ELF check, which is why OpenError stays 0 while
    // IsElf is false.
    EXPECT_FALSE(text.IsElf());
    EXPECT_EQ(text.OpenError(), 0);
    EXPECT_FALSE(text.ExportedSymbols().has_value());
    support::ElfFile missing(dir.File("missing"));
    EXPECT_EQ(missing.OpenError(), ENOENT);
    EXPECT_FALSE(missing.SectionBytes(".text", 16).has_value());
}

}  // namespace
