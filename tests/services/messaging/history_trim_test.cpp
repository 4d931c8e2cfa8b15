// The trim of MessageHistory by message numbers.

#include <gtest/gtest.h>

#include "messaging_db_fixture.h"
#include "services/messaging/history_trim.h"

namespace {

using support_test::Contains;

// Each case rebuilds MessageHistory with Rows, writes the FIFO setting with Trim, then reads the
// survivors with Kept, so cases share one database without leaking rows into each other.
class HistoryTrimTest : public notifex_test::MessagingDbFixture {
protected:
    // Replaces the whole table: the old rows are deleted, then every number from `from` to `to`
    // (both ends included) is inserted with TankNo '1'. An empty list leaves the table empty.
    void Rows(std::vector<std::pair<int, int>> ranges) {
        auto c = db_.Connect();
        platform::odbc::Transaction rows(c);  // one commit: a server syncs each one
        c.Execute("DELETE FROM MessageHistory");
        for (auto [from, to] : ranges) {
            for (int n = from; n <= to; ++n)
                c.Execute("INSERT INTO MessageHistory (MessageNo, TankNo, Status) VALUES (?, '1', 'Success')", {n});
        }
        rows.Commit();
    }
    // Gives "lowest-highest/count". On an empty table MIN and MAX are NULL, so the joined text is
    // NULL and COALESCE turns it into 'none'.
    std::string Kept() {
        return db_.Connect().QueryValue(
            "SELECT COALESCE(MIN(MessageNo) || '-' || MAX(MessageNo) || '/' || COUNT(*), 'none') FROM MessageHistory");
    }
    // An empty `fifo` writes an empty settings file, so the trim finds no FIFO key and uses its
    // default.
    void Trim(const std::string& fifo) {
        support_test::WriteFile(context_.iniPath, fifo.empty() ? "" : "[System]\nFIFO=" + fifo + "\n");
        notifex::TrimMessageHistory(context_);
    }
};

// Worked case: rows 1-10 with FIFO 3 delete numbers up to 10-3=7 and keep 8-10. With the gap, FIFO
// 15 deletes up to 100-15=85, which leaves only 90-100, that is 11 rows.
TEST_P(HistoryTrimTest, KeepsTheHighestNumbers) {
    const struct {
        std::vector<std::pair<int, int>> rows;
        const char* fifo;
        const char* kept;
    } cases[] = {
        {{{1, 10}}, "3", "8-10/3"},
        {{{1, 1200}}, "", "1-1200/1200"},          // default 50000
        {{{1, 10}}, "0", "1-10/10"},
        {{{1, 10}}, "-5", "1-10/10"},              // negative: off, not everything deleted
        {{{1, 10}}, "many", "1-10/10"},
        {{{1, 10}, {90, 100}}, "15", "90-100/11"},  // by number: fewer rows may remain
        {{}, "5", "none"},
    };
    for (const auto& c : cases) {
        Rows(c.rows);
        Trim(c.fifo);
        EXPECT_EQ(Kept(), c.kept) << c.fifo;
    }
}

TEST_P(HistoryTrimTest, LogsItsSteps) {
    Rows({{1, 10}});
    Trim("3");
    support::LogFlushAsync();
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "h-History FIFO: FIFO number[3]"));
    EXPECT_TRUE(Contains(lines, "h-History FIFO: First message number[1]"));
    EXPECT_TRUE(Contains(lines, "h-History FIFO: Last message number[10]"));
    // The cut is the last number minus FIFO: 10-3=7.
    EXPECT_TRUE(Contains(lines, "h-History FIFO: Delete message numbers up to[7]"));
    EXPECT_TRUE(Contains(lines, "s-HubroS-FWT: DELETE FROM MessageHistory WHERE MessageNo<=7"));
    // With no rows there is no first or last number, so the trim logs that it has nothing to
    // delete instead of running a DELETE.
    Rows({});
    Trim("3");
    EXPECT_TRUE(Contains(log_.Lines(), "h-History FIFO: No message numbers to delete"));
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, HistoryTrimTest, notifex_test::kBothDatabases,
                         notifex_test::DbKindName());

}  // namespace
