/*
 * Tests the module table and its records with no engine thread. The record tests cover the status
 * bytes, read as four little-endian words that start as all 0xFF and go offline once, property
 * texts parsed into ordered key/value pairs, and hex and decimal parsing that stops at the first
 * non-digit. A fixture creates three binary records out of address order. Enumeration, listing,
 * property queries and creation or destruction then check ascending order, the results for unknown
 * addresses and the bounds on output. The last test holds the table lock on one thread to show it
 * can be re-entered and that it blocks a second thread until released.
 */
#include "engine/server/module_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using engine::CModuleRecord;
using engine::CModuleTable;
using engine::ModuleKind;
using engine::ModuleListItem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// SetOffline reports true only when it changes the record, so the second call on an already
// offline record returns false.
TEST(ModuleRecordTest, StatusWordsAreLittleEndianAndOfflineOnce) {
    CModuleRecord record(0x4001, ModuleKind::Binary);
    EXPECT_EQ(record.status.Words(), (std::array<uint32_t, 4>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
    for (uint8_t i = 0; i < 16; ++i) record.status.bytes[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(record.status.Words(), (std::array<uint32_t, 4>{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}));
    EXPECT_TRUE(record.SetOffline());
    EXPECT_FALSE(record.SetOffline());
    EXPECT_TRUE(record.status.IsOffline());
}

TEST(ModuleRecordTest, PropertiesKeepTheirOrderAndReplaceByExactKey) {
    CModuleRecord record(0x5001, ModuleKind::Text);
    // The second text replaces rv in its first place (value 13) and appends sl and T; keys match
    // exactly, so "T" and "t" are two keys.
    record.ApplyProperties(";a=5001;t=QA410;rv=12");
    record.ApplyProperties(";a=5001;sl=1;T=upper;rv=13");
    EXPECT_EQ(record.Properties().Pairs(),
              (Pairs{{"a", "5001"}, {"t", "QA410"}, {"rv", "13"}, {"sl", "1"}, {"T", "upper"}}));
    EXPECT_EQ(record.GetProperty("t"), "QA410");
    EXPECT_EQ(record.GetProperty("missing"), "");
    EXPECT_FALSE(record.HasProperty("missing"));
    EXPECT_EQ(record.GetPropertyHex("a"), 0x5001u);
    EXPECT_EQ(record.GetPropertyDecimal("rv"), 13u);
    EXPECT_EQ(record.GetPropertyDecimal("missing"), 0u);
}

struct ParseCase {
    const char* text;
    Pairs pairs;
};

class PropertyParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PropertyParserTest, Parses) { EXPECT_EQ(engine::ParsePropertyText(GetParam().text), GetParam().pairs); }

// The cases show the rules: a value runs to the next ';' and so may hold '=', empty segments and
// segments without '=' are skipped, and text before the first ';' is dropped.
INSTANTIATE_TEST_SUITE_P(
    Texts, PropertyParserTest,
    ::testing::Values(ParseCase{";a=5001;t=QA410", {{"a", "5001"}, {"t", "QA410"}}},
                      ParseCase{"a=1;b=2", {{"b", "2"}}},  // text before the first ';' is no pair
                      ParseCase{";x=", {{"x", ""}}},
                      ParseCase{";a=b=c", {{"a", "b=c"}}},
                      ParseCase{";a=1;;b=2", {{"a", "1"}, {"b", "2"}}},
                      ParseCase{";k;x=1", {{"x", "1"}}},
                      ParseCase{";a=1;k", {{"a", "1"}}},
                      ParseCase{"", {}}, ParseCase{"no pairs", {}}));

TEST(ParseNumberTest, DigitsAsFarAsTheyGo) {
    EXPECT_EQ(engine::ParseHex("4001"), 0x4001u);
    // Both letter cases count as hex digits and parsing stops at 'x', giving 0xDF0; an empty text
    // gives 0.
    EXPECT_EQ(engine::ParseHex("dF0x"), 0xDF0u);
    EXPECT_EQ(engine::ParseHex(""), 0u);
    EXPECT_EQ(engine::ParseDecimal("123abc"), 123u);
    EXPECT_EQ(engine::ParseDecimal("x1"), 0u);
}

// A table with modules created out of address order.
class ModuleTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t address : {0x5001u, 0x1000u, 0x4001u}) {
            CModuleRecord& r = table.CreateModule(address, ModuleKind::Binary);
            char a[8];
            // "%4.4X" gives four uppercase hex digits, so 0x1000 becomes "1000" and its type
            // "T1000".
            std::snprintf(a, sizeof a, "%4.4X", address);
            r.SetProperty("a", a);
            r.SetProperty("t", "T" + std::string(a));
        }
    }
    CModuleTable table;
};

TEST_F(ModuleTableTest, EnumAndListGoInAscendingAddressOrder) {
    std::string type;
    // EnumModules returns the lowest address above the one given, with 0 starting the walk and 0
    // returned after the last module.
    EXPECT_EQ(table.EnumModules(0, &type), 0x1000u);
    EXPECT_EQ(type, "T1000");
    EXPECT_EQ(table.EnumModules(0x1000, &type), 0x4001u);
    EXPECT_EQ(table.EnumModules(0x4001, &type), 0x5001u);
    EXPECT_EQ(table.EnumModules(0x5001, &type), 0u);

    std::array<ModuleListItem, engine::kMaxListedModules> items{};
    ASSERT_EQ(table.ListModules(items), 3u);
    EXPECT_EQ(items[0].address, 0x1000);
    EXPECT_EQ(items[2].address, 0x5001);
    EXPECT_STREQ(items[1].type.data(), "T4001");
}

TEST_F(ModuleTableTest, ListedTypeIsCutTo16CharactersWithoutTerminator) {
    table.FindModule(0x1000)->SetProperty("t", "ABCDEFGHIJKLMNOPQRS");
    std::array<ModuleListItem, 1> items{};
    ASSERT_EQ(table.ListModules(items), 1u);
    // The 16 characters fill the field with no terminator, so the test reads exactly 16 bytes
    // rather than a C string.
    EXPECT_EQ(std::string(items[0].type.data(), 16), "ABCDEFGHIJKLMNOP");
}

TEST(ModuleTableLimitTest, ListModulesWritesNoMoreThanTheRoomGiven) {
    CModuleTable table;
    // The 300 modules are created in descending order; the list holds only the lowest addresses, 1
    // through 256.
    for (uint32_t a = 300; a >= 1; --a) table.CreateModule(a, ModuleKind::Old);
    std::vector<ModuleListItem> items(engine::kMaxListedModules);
    EXPECT_EQ(table.ListModules(items), engine::kMaxListedModules);
    EXPECT_EQ(items.front().address, 1);
    EXPECT_EQ(items.back().address, 256);
}

TEST_F(ModuleTableTest, StatusWordsOfKnownAndUnknownModules) {
    table.FindModule(0x4001)->status.bytes.fill(0x11);
    EXPECT_EQ(table.GetStatusWords(0x4001)[3], 0x11111111u);
    EXPECT_EQ(table.GetStatusWords(0x2999), (std::array<uint32_t, 4>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
    // The fixture never set status bytes, so a known module reads offline just like the unknown
    // 0x2999.
    EXPECT_EQ(table.GetStatusWords(0x1000)[0], 0xFFFFFFFFu);
}

TEST_F(ModuleTableTest, PropertiesQueryAllAndSingleKeys) {
    table.FindModule(0x5001)->SetProperty("rv", "3");
    // A text module whose address text is not 4 characters is left out.
    CModuleRecord& odd = table.CreateModule(0x0777, ModuleKind::Text);
    odd.ApplyProperties(";a=777;t=ODD");
    // The whole query lists every key but "a" as ";address/key=value" in ascending address order;
    // single-key lookups are case-sensitive, "a" cannot be asked for, and an empty query gives
    // nullopt.
    EXPECT_EQ(table.GetProperties("*"), ";1000/t=T1000;4001/t=T4001;5001/t=T5001;5001/rv=3");
    EXPECT_EQ(table.GetProperties("5001/rv"), "3");
    EXPECT_EQ(table.GetProperties("5001/RV"), std::nullopt);
    EXPECT_EQ(table.GetProperties("5001/a"), std::nullopt);
    EXPECT_EQ(table.GetProperties("777/t"), std::nullopt);
    EXPECT_EQ(table.GetProperties(""), std::nullopt);
}

TEST(ModuleTableEmptyTest, AllOfAnEmptyTableIsAnEmptyText) {
    CModuleTable table;
    EXPECT_EQ(table.GetProperties("*"), std::string());
    EXPECT_EQ(table.EnumModules(0, nullptr), 0u);
    EXPECT_EQ(table.GetModuleCount(), 0u);
}

TEST_F(ModuleTableTest, CreateFindDestroy) {
    // Creating an address that exists returns the existing record and keeps its kind, Binary here,
    // not the Text asked for.
    EXPECT_EQ(&table.CreateModule(0x4001, ModuleKind::Text), table.FindModule(0x4001));
    EXPECT_EQ(table.FindModule(0x4001)->Kind(), ModuleKind::Binary);
    EXPECT_EQ(table.GetModuleCount(), 3u);
    EXPECT_TRUE(table.DestroyModule(0x4001));
    EXPECT_FALSE(table.DestroyModule(0x4001));
    EXPECT_EQ(table.FindModule(0x4001), nullptr);
    table.Clear();
    EXPECT_EQ(table.GetModuleCount(), 0u);
}

TEST_F(ModuleTableTest, LockIsReentrantAndKeepsOtherThreadsOut) {
    std::atomic<bool> created{false};
    std::thread other;
    {
        CModuleTable::Lock lock = table.Acquire();
        EXPECT_NE(table.FindModule(0x1000), nullptr);  // re-entered by the holder
        other = std::thread([&] {
            table.CreateModule(0x9000, ModuleKind::Old);
            created = true;
        });
        // The yields and the sleep give the other thread time to try CreateModule; it must still
        // be waiting for the lock held by this block.
        for (int i = 0; i < 20; ++i) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(created.load());
    }
    other.join();
    EXPECT_TRUE(created.load());
}

}  // namespace
