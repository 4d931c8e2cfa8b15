// The user table and the job list in the module's bytes.

#include "controls/QA410/user_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(UserTableTest, GroupTextsBothWays) {
    struct Case {
        uint8_t mask;
        const char* text;
    };
    for (const Case c :
         {Case{11, "AB-D---- (11)"}, Case{9, "A--D---- (9)"}, Case{0, "-------- (0)"},
          Case{255, "ABCDEFGH (255)"}, Case{0x80, "-------H (128)"}}) {
        EXPECT_EQ(qa::GroupText(c.mask), c.text);
        EXPECT_EQ(qa::GroupMaskOf(c.text), c.mask) << c.text;
    }
    // Only the first eight characters count, and any of them that is not '-'.
    EXPECT_EQ(qa::GroupMaskOf("x-------x (0)"), 1);
    EXPECT_EQ(qa::GroupMaskOf("A"), 1);
}

TEST(UserTableTest, RecordsAreWrittenZeroFilledAndCutToTheirFields) {
    const std::vector<qa::UserEntry> users{
        {42, "", 9, "ANNA"},                   // an empty PIN: four zero bytes
        {70000, "123456", 0xFF, "LONGNAME9"},  // low 16 bits; PIN and name cut
    };
    const Bytes table = qa::EncodeUserTable(users, 32);
    ASSERT_EQ(table.size(), 512u);
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 16),
              (Bytes{0xFF, 42, 0, 9, 0, 0, 0, 0, 'A', 'N', 'N', 'A', 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(table.begin() + 16, table.begin() + 32),
              (Bytes{0xFF, 0x70, 0x11, 0xFF, '1', '2', '3', '4', 'L', 'O', 'N', 'G', 'N', 'A', 'M',
                     'E'}));
    EXPECT_EQ(Bytes(table.begin() + 32, table.end()), Bytes(480, 0));
    // Read back: 70000 kept its low 16 bits, 4464.
    const auto read = qa::DecodeUserTable(table);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].employee, 4464u);
    EXPECT_EQ(read[1].pin, "1234");
    EXPECT_EQ(read[1].name, "LONGNAME");
    EXPECT_EQ(read[0].groups, 9);
}

TEST(UserTableTest, AFullTableOfAQA411AndWhatDoesNotFit) {
    std::vector<qa::UserEntry> users;
    for (uint32_t i = 1; i <= 65; ++i) users.push_back({i, "1", 1, "U" + std::to_string(i)});
    const Bytes table = qa::EncodeUserTable(users, 64);
    ASSERT_EQ(table.size(), 1024u);
    const auto read = qa::DecodeUserTable(table);
    ASSERT_EQ(read.size(), 64u);
    EXPECT_EQ(read.back().name, "U64");
    // Any non-zero first byte is a record in use; records in between stay empty.
    Bytes sparse(64, 0);
    sparse[16] = 0x01;
    sparse[17] = 7;
    sparse[48] = 0x80;
    const auto two = qa::DecodeUserTable(sparse);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].employee, 7u);
}

TEST(UserTableTest, JobListEntriesOfEightCharacters) {
    const Bytes list = qa::EncodeJobList({"WO-1", "0123456789", "", "12345678"});
    ASSERT_EQ(list.size(), 512u);
    EXPECT_EQ(std::string(list.begin() + 8, list.begin() + 16), "01234567");
    EXPECT_EQ(std::string(list.begin() + 24, list.begin() + 32), "12345678");  // no terminator
    // The empty third entry reads as no entry.
    EXPECT_EQ(qa::DecodeJobList(list), (std::vector<std::string>{"WO-1", "01234567", "12345678"}));
    std::vector<std::string> many(70, "J");
    EXPECT_EQ(qa::DecodeJobList(qa::EncodeJobList(many)).size(), 64u);
}

}  // namespace
