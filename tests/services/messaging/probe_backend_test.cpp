// NotifexProbe.so's ProbeIt against a private MariaDB server, through the
// MariaDB ODBC driver: insert, update, values stored as sent, and the
// failures that must never reach the server as another statement or attribute.

#include <gtest/gtest.h>

#include <string>

#include "platform/dynlib/dynamic_library.h"
#include "platform/odbc/connection.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/support/plugin_fixture.h"

namespace {

using vantor::testing::CMariaDbServer;

using ProbeItFn = int (*)(const char*, const char*, const char*, const char*, const char*,
                          const char*, const char*, const char*, const char*, const char*,
                          const char*, const char*, const char*, const char*, const char*,
                          const char*, const char*, const char*);

// Each test loads NotifexProbe.so from a prepared folder with the platform and ODBC libraries
// beside it, resolves ProbeIt, and starts from a newly created TankProbe table on the one shared
// MariaDB server.
class ProbeBackendTest : public support_test::PluginFolderFixture {
protected:
    void SetUp() override {
        const CMariaDbServer& server = CMariaDbServer::Instance();
        // A fatal failure in SetUp skips the test body, so no test runs against a server that did
        // not start; the message carries the server's own error.
        if (!server.Running()) GTEST_FAIL() << server.Error();
        PrepareFolder({"NotifexProbe.so"}, {"libvantor_platform.so", "libvantor_odbc.so"});
        ASSERT_TRUE(Load("NotifexProbe.so"));
        // Fn takes the function type itself, so the pointer is stripped from ProbeItFn.
        probeIt_ = Fn<std::remove_pointer_t<ProbeItFn>>("ProbeIt");
        // Dropped and recreated from the SQL in the source tree, so rows left by an earlier test
        // never change a count.
        server.Execute("DROP TABLE IF EXISTS TankProbe");
        server.Execute(support_test::ReadFile(std::string(VANTOR_SOURCE_DIR) +
                                              "/services/messaging/backends/probe/probe_table.sql"));
        port_ = std::to_string(server.Port());
    }

    // Only the fluid name, stock, table, password and port vary; an empty port means the running
    // server's port, so a test can point at a port where nothing listens.
    int Probe(const std::string& fluidName, const std::string& stock, const std::string& table = "TankProbe",
              const std::string& password = CMariaDbServer::kPassword, const std::string& port = "") {
        // Row number "1" is fixed, so with the fixed site every call targets the same site and row
        // number.
        return probeIt_(table.c_str(), "2024-3-5 8:4:9", "SUP", "North Yard", fluidName.c_str(), "P-1", "1",
                        "l", stock.c_str(), "1000", "50", "100", "Fresh Oil", "127.0.0.1",
                        (port.empty() ? port_ : port).c_str(), CMariaDbServer::kUser, password.c_str(),
                        CMariaDbServer::kDatabase);
    }
    // Reads the first row as texts in the column order the tests compare against; an empty table
    // gives an empty vector, so a missing row fails the comparison instead of crashing.
    std::vector<std::string> Row() {
        platform::odbc::Connection db(CMariaDbServer::Instance().ConnectionText());
        auto row = db.QueryFirstRow(
            "SELECT TimeStamp, SupplierID, SiteName, FluidName, PartNumber, RowNo, TankUnit, Stock, "
            "MaxLevel, MinLevel, ReorderLevel, OilKind FROM TankProbe");
        std::vector<std::string> values;
        if (row) {
            for (size_t i = 0; i < row->Size(); ++i) values.push_back(row->GetAt(i));
        }
        return values;
    }
    // Opens its own connection, so the count reflects what the server actually committed, not what
    // ProbeIt reported.
    int Rows() {
        platform::odbc::Connection db(CMariaDbServer::Instance().ConnectionText());
        return std::stoi(db.QueryValue("SELECT COUNT(*) FROM TankProbe"));
    }

    ProbeItFn probeIt_ = nullptr;
    std::string port_;
};

// The second call has the same site and row number, so it must update: the count stays 1 and only
// Stock, at index 7, changes from 500 to 480.
TEST_F(ProbeBackendTest, InsertsThenUpdatesTheRowOfSiteAndRowNumber) {
    EXPECT_EQ(Probe("Engine oil", "500"), 1);
    EXPECT_EQ(Row(), (std::vector<std::string>{"2024-3-5 8:4:9", "SUP", "North Yard", "Engine oil", "P-1",
                                               "1", "l", "500", "1000", "50", "100", "Fresh Oil"}));
    EXPECT_EQ(Probe("Engine oil", "480"), 1);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Row()[7], "480");
}

// Single quotes, a backslash, double quotes and multi-byte characters must come back byte for
// byte, so none of them can end the value or start another statement.
TEST_F(ProbeBackendTest, QuotesBackslashesAndNonAsciiAreStoredAsSent) {
    const std::string name = "O'Brien's \\ \"Öl\" 5W-30 ✓";
    EXPECT_EQ(Probe(name, "1"), 1);
    EXPECT_EQ(Row()[3], name);
}

// Each failure answers 3 and leaves no row: a wrong password, a password carrying
// ";DATABASE={mysql}", which must not become a second connection attribute, a control character, a
// port one above the server's, and values left empty.
TEST_F(ProbeBackendTest, ConnectionFailuresAreCode3) {
    EXPECT_EQ(Probe("x", "1", "TankProbe", "wrong"), 3);
    EXPECT_EQ(Probe("x", "1", "TankProbe", std::string(CMariaDbServer::kPassword) + ";DATABASE={mysql}"), 3);
    EXPECT_EQ(Probe("x", "1", "TankProbe", "pw\x01"), 3);
    const CMariaDbServer& server = CMariaDbServer::Instance();
    EXPECT_EQ(Probe("x", "1", "TankProbe", CMariaDbServer::kPassword, std::to_string(server.Port() + 1)), 3);
    EXPECT_EQ(probeIt_("TankProbe", "", "", "", "", "", "1", "", "", "", "", "", "", "", port_.c_str(),
                       CMariaDbServer::kUser, CMariaDbServer::kPassword, CMariaDbServer::kDatabase),
              3);
    EXPECT_EQ(Rows(), 0);
}

// Names with a statement separator, a backtick, a space, or no text at all are refused with 4, and
// the count of 0 shows none of them reached the server; a plain name for a table that does not
// exist also gives 4.
TEST_F(ProbeBackendTest, ATableNameThatIsNotPlainIsRefused) {
    for (const char* table : {"x; DROP TABLE TankProbe", "Tank`Probe", "", "a b"}) {
        EXPECT_EQ(Probe("x", "1", table), 4) << table;
    }
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Probe("x", "1", "NoSuchTable"), 4);
}

}  // namespace
