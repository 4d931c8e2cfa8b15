// The start-up word on a server database whose tables still have an earlier collation.

#include "services/database/collation_check.h"

#include <gtest/gtest.h>

#include "tests/fixtures/mariadb_server/system_database.h"

namespace {

using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;

TEST(StaleCollationLine, NamesTheTablesThatAreNotTheSchemas) {
    SystemDatabase fresh(DbKind::MariaDb);
    EXPECT_EQ(hubro::StaleCollationLine(fresh.ConnectionText(), 5000), std::nullopt);

    SystemDatabase sqlite(DbKind::Sqlite);
    EXPECT_EQ(hubro::StaleCollationLine(sqlite.ConnectionText(), 5000), std::nullopt);

    // Two tables of an old installation: one as it was made, one a column of which was
    // added later with the old collation.
    SystemDatabase old(DbKind::MariaDb);
    platform::odbc::Connection c = old.Connect();
    c.Execute("ALTER TABLE JobNumber CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
    c.Execute("ALTER TABLE Fluid ADD Bay VARCHAR(10) CHARACTER SET utf8mb4 "
              "COLLATE utf8mb4_general_ci");
    EXPECT_EQ(hubro::StaleCollationLine(old.ConnectionText(), 5000),
              "HubroS: Start -> e[2 tables of the database still compare text with an earlier "
              "collation (trailing blanks ignored): convert them with create_mariadb_database.sh "
              "--convert]");
}

// A server that cannot be reached holds the start no longer than it is given.
TEST(StaleCollationLine, SaysNothingWhenTheDatabaseCannotBeAsked) {
    EXPECT_EQ(hubro::StaleCollationLine("DSN=NoSuchDataSource", 1000), std::nullopt);
}

}  // namespace
