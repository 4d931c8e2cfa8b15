// The system database's schema and demo rows, on SQLite and on a MariaDB server.

#include "tests/fixtures/mariadb_server/system_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/odbc/odbc.h"
#include "tests/fixtures/odbcdb/temp_database.h"

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;
using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;
using vantor::testing::TempDatabase;
using vantor::testing::TempDatabaseOptions;

// The same cases on each database's schema (schema.sql, schema_mariadb.sql).
class SchemaTest : public ::testing::TestWithParam<DbKind> {
protected:
    // True for the MariaDB parameter; cases use it to choose between server and SQLite queries and
    // expected values.
    bool Server() const { return GetParam() == DbKind::MariaDb; }
};

// Runs the query and collects the named column of each row, in the order the rows come back; no
// rows gives an empty vector.
std::vector<std::string> Column(Connection& c, const std::string& sql, const char* name) {
    std::vector<std::string> values;
    auto rs = c.Query(sql);
    while (rs.Next()) values.push_back(rs.Get(name));
    return values;
}

// One table together with its expected column names, in declaration order.
struct TableColumns {
    const char* table;
    std::vector<const char*> columns;
};

// What the services, controls, tools and the manager read and write.
const TableColumns kTables[] = {
    {"Fluid",
     {"TankNo", "FluidName", "ArtikelNumber", "Stock", "Min", "Reorder", "Max", "TankType",
      "NumericUpdate", "VTRAddress", "VTRPort", "SolenoidDelay", "MessageFlag", "SupplierID",
      "TankUnit", "TankScale", "DispenseUnit"}},
    {"FluidTransactions",
     {"TransactionNo", "Date", "UserID", "UserName", "JobNo", "LineNo", "ReelNo", "SphereNo",
      "FluidNo", "FluidName", "FluidArtikelNumber", "Req Volume", "Disp Volume", "StopCode",
      "Preselect", "Afterrun", "Extra"}},
    {"JobNumber", {"JobNo", "LineNo", "PartNo", "AllocVol", "DispVol", "Status"}},
    {"User", {"Name", "Pin", "EmployeNumber", "Rights", "EmployeNumberUlx"}},
    {"ReceiptTable", {"PrintID", "Reel", "SphereNo", "Receipt", "QAAddress", "WinPrint"}},
    {"TankFillingHistory", {"TankNo", "Date", "VolumeAdded", "VolumeRemoved", "StockAfterUpdate"}},
    {"FluidContacts",
     {"ContactNo", "TankNo", "AlertType", "TimeSchedule", "Reminder", "RecipientName",
      "RecipientOrganization", "NotificationMethod", "NotificationAddress", "Message", "Greeting",
      "Info"}},
    {"MessageHistory",
     {"MessageNo", "TankNo", "NotificationMethod", "Address", "SentTime", "MessageCause",
      "Status"}},
    {"AlertTypes", {"AlertType"}},
    {"NotificationMethods", {"NotificationMethod"}},
    {"Suppliers",
     {"SupplierID", "SupplierName", "SupplierAddress", "SupplierZip", "SupplierTown",
      "SupplierContact", "SupplierPhone", "SupplierMail"}},
    {"PresetsPerCode", {"PresetCode", "ReelNo", "TankNo", "Volume", "Function", "Info"}},
    {"Harbex", {"TransactionNo", "Original TransactionNo", "Address"}},
    {"Version", {"Version", "VersionDate"}},
};

// Compares each table's visible columns, in order, with kTables, on both kinds of database.
TEST_P(SchemaTest, EveryTableHasTheColumnsItsUsersRead) {
    SystemDatabase db(GetParam());
    Connection c = db.Connect();
    for (const TableColumns& t : kTables) {
        // A server's table also has the invisible rowid, which names a row as SQLite's own
        // does; no statement of the system sees it.
        const std::string serverColumns =
            "SELECT COLUMN_NAME AS name FROM information_schema.COLUMNS WHERE "
            "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
            std::string(t.table) + "' AND EXTRA {} LIKE '%INVISIBLE%' ORDER BY ORDINAL_POSITION";
        // Fills the "{}" placeholder: "NOT" selects the visible columns, as in EXTRA NOT LIKE
        // '%INVISIBLE%', and an empty string selects the invisible ones.
        auto serverQuery = [&](const char* negation) {
            std::string sql = serverColumns;
            sql.replace(sql.find("{}"), 2, negation);
            return sql;
        };
        std::vector<std::string> actual =
            Server() ? Column(c, serverQuery("NOT"), "name")
                     : Column(c, "PRAGMA table_info(\"" + std::string(t.table) + "\")", "name");
        // The vector comparison checks order as well as names, so a reordered or extra column
        // fails.
        std::vector<std::string> expected(t.columns.begin(), t.columns.end());
        EXPECT_EQ(actual, expected) << "table " << t.table;
        if (Server()) {
            // On the server, exactly one invisible column may exist, and it must be rowid.
            EXPECT_EQ(Column(c, serverQuery(""), "name"), std::vector<std::string>{"rowid"})
                << "table " << t.table;
        }
    }
}

// Each lookup column needs an index on that column alone, and that index must allow duplicate
// values.
TEST_P(SchemaTest, LookupsHaveNonUniqueIndexes) {
    SystemDatabase db(GetParam());
    Connection c = db.Connect();
    struct Lookup {
        const char* table;
        const char* column;
    };
    for (Lookup l : {Lookup{"User", "Pin"}, Lookup{"JobNumber", "JobNo"}, Lookup{"Fluid", "TankNo"},
                     Lookup{"FluidTransactions", "Date"}, Lookup{"FluidTransactions", "JobNo"},
                     Lookup{"FluidTransactions", "FluidArtikelNumber"}}) {
        if (Server()) {
            // Single-column indexes on the column, and whether each is unique.
            const std::vector<std::string> unique = Column(
                c,
                std::string("SELECT s.NON_UNIQUE AS n FROM information_schema.STATISTICS s "
                            "WHERE s.TABLE_SCHEMA = DATABASE() AND s.TABLE_NAME = '") +
                    l.table + "' AND s.COLUMN_NAME = '" + l.column +
                    "' AND s.SEQ_IN_INDEX = 1 AND (SELECT Count(*) FROM "
                    "information_schema.STATISTICS t WHERE t.TABLE_SCHEMA = s.TABLE_SCHEMA AND "
                    "t.TABLE_NAME = s.TABLE_NAME AND t.INDEX_NAME = s.INDEX_NAME) = 1",
                "n");
            // The subquery keeps only indexes that have a single column. Exactly one such index
            // with NON_UNIQUE 1 passes; a unique index, a missing index or two indexes on the
            // column all fail.
            EXPECT_EQ(unique, std::vector<std::string>{"1"}) << l.table << "." << l.column;
            continue;
        }
        // SQLite path: index_list names each index with its unique flag, and index_info lists the
        // columns of that index.
        bool found = false;
        auto indexes = c.Query("PRAGMA index_list(\"" + std::string(l.table) + "\")");
        while (indexes.Next()) {
            std::vector<std::string> cols =
                Column(c, "PRAGMA index_info(\"" + indexes.Get("name") + "\")", "name");
            // Only an index whose column list is exactly this one column counts; composite indexes
            // are skipped.
            if (cols == std::vector<std::string>{l.column}) {
                found = true;
                // "0" in index_list's unique field means the index allows duplicates.
                EXPECT_EQ(indexes.Get("unique"), "0") << l.table << "." << l.column;
            }
        }
        EXPECT_TRUE(found) << "no index on " << l.table << "." << l.column;
    }
}

// The statements a PIN check and a stored dispense run every time, on tables
// that grow with the workshop's history: each must find its rows through a key
// or an index that takes all its conditions. The plans are those of an empty
// database, as the planner has no statistics on a real one either.
TEST(SystemDatabaseSchema, PerDispenseStatementsSearchTheGrowingTables) {
    // The plan text is checked in SQLite's EXPLAIN QUERY PLAN form, read from its "detail" column.
    TempDatabase db;
    Connection c = db.Connect();
    struct Case {
        const char* sql;
        const char* plan;  // what the plan must say
    };
    // Each case pairs a statement with a fragment its first plan step must contain.
    const Case cases[] = {
        {"SELECT Rights,EmployeNumber FROM User WHERE Pin='1234'", "(Pin=?)"},
        {"SELECT Name FROM User WHERE EmployeNumber='1'", "(EmployeNumber=?)"},
        {"SELECT Max(TransactionNo) AS TransNo FROM FluidTransactions", "SEARCH"},
        {"SELECT COUNT(*) AS Nos FROM JobNumber WHERE JobNo= 'WO-1'", "(JobNo=?)"},
        {"UPDATE JobNumber SET DispVol=DispVol+2.50 WHERE JobNo='WO-1' AND PartNo='P-1'",
         "(JobNo=?)"},
        {"UPDATE FluidTransactions SET SphereNo='3' WHERE TransactionNo=7", "(rowid=?)"},
        {"DELETE FROM FluidTransactions WHERE TransactionNo<=7", "(rowid<?)"},
        // The total: on the part's index alone it reads the part's whole history.
        {"SELECT Sum([Disp Volume]) AS DVolumeTotal FROM FluidTransactions WHERE JobNo='WO-1' AND "
         "FluidArtikelNumber='P-1'",
         "(JobNo=? AND FluidArtikelNumber=?)"},
    };
    for (const Case& k : cases) {
        // Each row of the plan is one step, such as "SEARCH User USING INDEX ... (Pin=?)".
        const std::vector<std::string> plan =
            Column(c, std::string("EXPLAIN QUERY PLAN ") + k.sql, "detail");
        ASSERT_FALSE(plan.empty()) << k.sql;
        for (const std::string& step : plan) {
            // rfind with position 0 tests only for a leading "SCAN", which marks a full pass over
            // a table.
            EXPECT_EQ(step.rfind("SCAN", 0), std::string::npos) << step << "\n  in: " << k.sql;
        }
        // The first step must use the expected condition. For example, "(rowid=?)" for
        // TransactionNo=7 shows that column is searched as the table's row key.
        EXPECT_NE(plan.front().find(k.plan), std::string::npos)
            << plan.front() << "\n  in: " << k.sql;
    }
}

TEST_P(SchemaTest, CountersGiveTheHighestNumberPlusOne) {
    SystemDatabase db(GetParam());
    Connection c = db.Connect();
    // Two inserts without a number into an empty table get 1 and 2, so Max returns "2".
    c.Execute("INSERT INTO FluidTransactions (JobNo) VALUES ('A')");
    c.Execute("INSERT INTO FluidTransactions (JobNo) VALUES ('B')");
    EXPECT_EQ(c.QueryValue("SELECT Max(TransactionNo) AS TransNo FROM FluidTransactions"), "2");
    // Writers that number rows themselves, with a number or a quoted text.
    c.Execute("INSERT INTO FluidTransactions ([TransactionNo],[JobNo]) VALUES (3,'C')");
    // The number here comes as quoted text. SQLite must store it as an integer, and on the server
    // 4 + 0.5 reads "4.5", which shows the value is numeric.
    c.Execute("INSERT INTO FluidTransactions ([TransactionNo],[JobNo]) VALUES ('4','D')");
    EXPECT_EQ(c.QueryValue(
                  Server() ? "SELECT TransactionNo + 0.5 FROM FluidTransactions WHERE JobNo='D'"
                           : "SELECT typeof(TransactionNo) FROM FluidTransactions WHERE JobNo='D'"),
              Server() ? "4.5" : "integer");
    // Trimmed old rows do not change the next number; a deleted highest row is reused.
    c.Execute("DELETE FROM FluidTransactions WHERE TransactionNo<=2");
    c.Execute("DELETE FROM FluidTransactions WHERE TransactionNo=4");
    c.Execute("INSERT INTO FluidTransactions (JobNo) VALUES ('E')");
    EXPECT_EQ(c.QueryValue("SELECT TransactionNo FROM FluidTransactions WHERE JobNo='E'"), "4");

    // A table whose key is assigned on insert, plus another column used to fill and find a row.
    struct Counter {
        const char* table;
        const char* key;
        const char* column;
    };
    for (Counter k : {Counter{"ReceiptTable", "PrintID", "Reel"},
                      Counter{"FluidContacts", "ContactNo", "TankNo"},
                      Counter{"MessageHistory", "MessageNo", "TankNo"}}) {
        // The value is bound to the ? placeholder, so one statement serves both inserts.
        const std::string insert =
            std::string("INSERT INTO ") + k.table + " (" + k.column + ") VALUES (?)";
        c.Execute(insert, {"x"});
        c.Execute(insert, {"y"});
        // The second insert into each empty table must get key 2.
        EXPECT_EQ(c.QueryValue(std::string("SELECT ") + k.key + " FROM " + k.table + " WHERE " +
                               k.column + "='y'"),
                  "2")
            << k.table;
    }
}

TEST_P(SchemaTest, TextComparesWithoutCaseAndNumbersReadAsPlainText) {
    SystemDatabase db(GetParam());
    Connection c = db.Connect();
    // Pin is lower case here; the query below looks it up in upper case.
    c.Execute(
        "INSERT INTO User (Name, Pin, EmployeNumber, Rights) VALUES ('Ann', 'ab12', '7', 'ac')");
    c.Execute(
        "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) "
        "VALUES ('wo-9', '1', 'p-1', 100, 12.5, 0)");
    c.Execute("INSERT INTO Fluid (TankNo, Stock, NumericUpdate) VALUES ('7', 800, -1)");
    // 'ab12' is found by 'AB12', so comparing Pin ignores case.
    EXPECT_EQ(c.QueryValue("SELECT Name FROM User WHERE Pin='AB12'"), "Ann");
    // LIKE 'WO-%' matches the stored 'wo-9' regardless of case.
    EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM JobNumber WHERE JobNo LIKE 'WO-%'"), "1");
    // PartNo 'p-1' matches 'P-1', but TankNo '7' and LineNo '1' differ, so the join finds nothing
    // and the count is 0.
    EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM Fluid INNER JOIN JobNumber "
                           "ON Fluid.TankNo = JobNumber.LineNo WHERE JobNumber.PartNo='P-1'"),
              "0");
    auto job = c.QueryRow("SELECT AllocVol, DispVol, Status FROM JobNumber WHERE JobNo='WO-9'");
    // Numbers read back as plain text with no trailing zeros: 100 as "100" and 12.5 as "12.5".
    EXPECT_EQ(job.Get("AllocVol"), "100");
    EXPECT_EQ(job.Get("DispVol"), "12.5");
    EXPECT_EQ(job.Get("Status"), "0");
    auto tank = c.QueryRow("SELECT Stock, NumericUpdate FROM Fluid WHERE TankNo='7'");
    EXPECT_EQ(tank.Get("Stock"), "800");
    // A negative value reads back as "-1".
    EXPECT_EQ(tank.Get("NumericUpdate"), "-1");
}

TEST_P(SchemaTest, LoadsTwiceWithoutDuplicates) {
    SystemDatabase db(GetParam());
    Connection c = db.Connect();
    // Every server table must use InnoDB.
    if (Server()) {
        EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM information_schema.TABLES WHERE "
                               "TABLE_SCHEMA = DATABASE() AND ENGINE <> 'InnoDB'"),
                  "0");
        EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM information_schema.COLUMNS WHERE "
                               "TABLE_SCHEMA = DATABASE() AND DATA_TYPE = 'decimal'"),
                  "0")
            << "a bare NUMERIC rounds 12.5 to 13";
    } else {
        // The SQLite database is in WAL journal mode.
        EXPECT_EQ(c.QueryValue("PRAGMA journal_mode"), "wal");
    }
    // Runs the schema script a second time on the loaded database; the lookup rows below must not
    // double.
    vantor::testing::RunSqlScript(
        c, TempDatabase::SourcePath(Server() ? "db/schema_mariadb.sql" : "db/schema.sql"));
    // AlertTypes is read without DISTINCT, so any second copy of a row would fail the comparison.
    EXPECT_EQ(Column(c, "SELECT AlertType FROM AlertTypes ORDER BY AlertType", "AlertType"),
              (std::vector<std::string>{"CONT", "EMPTIED", "FILLED", "REORDER", "STOP"}));
    // NotificationMethods is read with DISTINCT, so only its set of values is checked here.
    EXPECT_EQ(Column(c,
                     "SELECT DISTINCT NotificationMethod FROM NotificationMethods "
                     "ORDER BY NotificationMethod",
                     "NotificationMethod"),
              (std::vector<std::string>{"DISABLED", "EMAIL", "WEB"}));
    // The second load leaves exactly one version row.
    EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM Version"), "1");
    EXPECT_FALSE(c.QueryValue("SELECT Version FROM Version").empty());
}

// The statements of the system's programs, as they reach the database (values filled
// in; the Jet date literal #...# written as the stored text).
const char* const kSystemStatements[] = {
    "SELECT Rights,EmployeNumber FROM User WHERE Pin='1234';",
    "SELECT Name FROM User WHERE EmployeNumber='1';",
    "SELECT EmployeNumberUlx FROM User WHERE EmployeNumber='1';",
    "SELECT JobNo, LineNo FROM JobNumber WHERE Status = 0 ",
    "SELECT DISTINCT JobNo FROM JobNumber",
    "SELECT ArtikelNumber FROM Fluid WHERE TankNo='1'",
    "SELECT JobNumber.Status FROM Fluid INNER JOIN JobNumber ON Fluid.ArtikelNumber = "
    "JobNumber.PartNo WHERE JobNumber.Status=0 AND JobNumber.JobNo='WO-1' AND "
    "JobNumber.LineNo='1' AND PartNo='DEMO-OIL-1' AND "
    "[JobNumber].[AllocVol]-[JobNumber].[DispVol]>=12.50",
    "SELECT COUNT(*) AS jn FROM JobNumber WHERE JobNo='WO-1'",
    "SELECT Count(*) AS Count FROM Fluid WHERE TankNo='1' AND Stock-12.50 >= Min",
    "SELECT Count(*) AS Count FROM Fluid WHERE TankNo='1' AND Stock+12.50 <= Min",
    "SELECT TankNo FROM Fluid WHERE (Stock<=Reorder AND (TankType LIKE '0%')) OR "
    "(Stock>=Reorder AND (TankType LIKE '1%'))",
    "SELECT Max(TransactionNo) AS TransNo FROM FluidTransactions",
    "SELECT NumericUpdate FROM Fluid WHERE TankNo='1'",
    "UPDATE Fluid SET Stock=Stock-12.50 WHERE TankNo='1' ",
    "SELECT ArtikelNumber,FluidName,Stock FROM Fluid WHERE TankNo='1'",
    "INSERT INTO FluidTransactions ([Date],[UserID],[UserName],[JobNo],[LineNo],[ReelNo],"
    "[FluidNo],[FluidName],[FluidArtikelNumber],[Req Volume],[Disp Volume],[StopCode],"
    "[Preselect],[Afterrun]) VALUES ('2024-05-06 07:08:09','1','Demo Operator','WO-1','NA',"
    "'1','1','Engine oil 5W-30','DEMO-OIL-1',12.50,12.500000,'0','0','0')",
    "SELECT TransactionNo FROM FluidTransactions WHERE JobNo='WO-1' AND LineNo='NA' AND "
    "Date='2024-05-06 07:08:09'",
    "UPDATE FluidTransactions SET SphereNo='1' WHERE TransactionNo=1",
    "DELETE FROM FluidTransactions WHERE TransactionNo<=0",
    "SELECT Sum([Disp Volume]) AS DVolumeTotal FROM FluidTransactions WHERE JobNo='WO-1' AND "
    "FluidArtikelNumber='DEMO-OIL-1'",
    "SELECT * FROM ReceiptTable WHERE Reel='1' AND SphereNo='1'",
    "SELECT COUNT(*) AS Nos FROM JobNumber WHERE JobNo= 'WO-1'",
    "UPDATE JobNumber SET DispVol=DispVol+12.50 WHERE JobNo='WO-1' AND PartNo='DEMO-OIL-1'",
    "SELECT Max(LineNo) AS LNo FROM JobNumber WHERE JobNo = 'WO-1'",
    "SELECT AllocVol, DispVol FROM JobNumber WHERE JobNo= 'WO-1' AND PartNo='DEMO-OIL-1'",
    "UPDATE JobNumber SET Status=-1 WHERE JobNo='WO-1' AND PartNo='DEMO-OIL-1'",
    "SELECT TankNo,TankType,VTRAddress,VTRPort,SolenoidDelay FROM Fluid WHERE VTRAddress IS "
    "NOT NULL AND VTRAddress <> '' ORDER BY TankNo ASC",
    "UPDATE Fluid SET Stock=123.46 WHERE TankNo='2'",
    "SELECT TankType,VTRAddress,VTRPort FROM Fluid WHERE TankNo='2';",
    "SELECT FluidName,Stock,[Max],Reorder,[Min] FROM Fluid WHERE TankNo='1'",
    "UPDATE Fluid SET FluidName='Oil',Stock=700.00,[Max]=1000.00,Reorder=200.00,[Min]=50.00 "
    "WHERE TankNo='1'",
    "INSERT INTO TankFillingHistory ([TankNo],[Date],[VolumeAdded],[VolumeRemoved],"
    "[StockAfterUpdate]) VALUES ('1','2024-05-06 07:08:09',100.00,0.00,700.00)",
    "SELECT DISTINCT Fluid.TankNo, Fluid.Min, Fluid.Reorder, Fluid.Max, Fluid.Stock, "
    "Fluid.TankType, Fluid.MessageFlag FROM Fluid INNER JOIN FluidContacts ON Fluid.TankNo = "
    "FluidContacts.TankNo WHERE (Not FluidContacts.NotificationMethod='DISABLED') ORDER BY "
    "Fluid.TankNo",
    "UPDATE Fluid SET MessageFlag='LevelOK' WHERE TankNo='1'",
    "SELECT Min(MessageNo) AS FirstNo FROM MessageHistory",
    "INSERT INTO MessageHistory (TankNo, NotificationMethod, Address, SentTime, MessageCause, "
    "Status) VALUES ('1', 'EMAIL','a@example.com','2024-05-06 07:08:09', 'REORDER','Success')",
    "DELETE FROM MessageHistory WHERE MessageNo<=0",
    "SELECT COUNT(*) AS mc FROM FluidContacts WHERE TankNo = '1' AND AlertType = 'REORDER' AND "
    "NotificationMethod ='EMAIL'",
    "SELECT * FROM FluidContacts WHERE AlertType='CONT' AND (NOT NotificationMethod = "
    "'DISABLED') ORDER BY TankNo",
    "SELECT Max(TransactionNo) AS MaxTransactionNo FROM FluidTransactions",
    "INSERT INTO Harbex ([TransactionNo],[Original TransactionNo],[Address]) VALUES "
    "(2,17,'2000')",
    "DELETE FROM Harbex WHERE TransactionNo<=0",
    "SELECT Version, VersionDate FROM Version",
    "SELECT Harbex.TransactionNo, Harbex.[Original TransactionNo]AS QATransaction, "
    "Harbex.Address FROM Harbex ORDER BY Harbex.TransactionNo DESC",
    "select FluidName, ArtikelNumber, TankNo, SupplierID, Min, Reorder, Max, Stock, TankUnit, "
    "TankScale, DispenseUnit, TankType, NumericUpdate, VTRAddress, VTRPort, SolenoidDelay, "
    "MessageFlag from Fluid",
    "select PrintID, Reel, SphereNo, Receipt, QAAddress, WinPrint from ReceiptTable ORDER BY Reel",
    "select PresetCode, ReelNo, TankNo, Volume, Function, Info FROM PresetsPerCode Order by "
    "ReelNo",
    "SELECT SupplierID, SupplierName, SupplierAddress, SupplierZip, SupplierTown, "
    "SupplierContact, SupplierPhone, SupplierMail FROM Suppliers",
    "SELECT FluidName, ArtikelNumber, TankNo, TankUnit, TankScale * Stock AS StockInTankUnits, "
    "TankScale * `Max` AS MaxInTankUnits, TankScale * Reorder AS ReorderInTankUnits, "
    "TankScale * `Min` AS MinInTankUnits FROM Fluid ORDER BY FluidName",
    "SELECT FluidTransactions.JobNo, SUM(FluidTransactions.`Disp Volume`) AS DispVolSum "
    "FROM FluidTransactions LEFT OUTER JOIN Fluid ON FluidTransactions.FluidNo = Fluid.TankNo "
    "WHERE (FluidTransactions.`Date` BETWEEN '2024-01-01 00:00:00' AND '2024-12-31 23:59:59') "
    "GROUP BY FluidTransactions.JobNo",
};

// Each statement runs on the demo database in list order; later statements depend on the rows
// earlier ones write.
TEST_P(SchemaTest, TheSystemsStatementsRunOnTheDemoDatabase) {
    SystemDatabase db(GetParam(), TempDatabaseOptions{.demo = true});
    Connection c = db.Connect();
    for (const char* sql : kSystemStatements) {
        // The inner catch records the database's error text and the statement, then rethrows so
        // EXPECT_NO_THROW also fails. The loop then carries on with the next statement.
        EXPECT_NO_THROW({
            try {
                c.Execute(sql);
            } catch (const DbError& e) {
                ADD_FAILURE() << e.Text() << "\n  in: " << sql;
                throw;
            }
        });
    }
    // The stored transaction reads back as the storage expects it.
    auto row = c.QueryRow("SELECT * FROM FluidTransactions WHERE TransactionNo=1");
    // The date written as text comes back unchanged.
    EXPECT_EQ(row.Get("Date"), "2024-05-06 07:08:09");
    // The inserted 12.50 reads back as "12.5".
    EXPECT_EQ(row.Get("Req Volume"), "12.5");
    // The insert went into an empty transaction table, so it got number 1, and the later UPDATE
    // ... WHERE TransactionNo=1 set its SphereNo.
    EXPECT_EQ(row.Get("SphereNo"), "1");
    // Extra was never written and reads as an empty string.
    EXPECT_EQ(row.Get("Extra"), "");
}

TEST_P(SchemaTest, TheDemoRowsMatchTheSimulatorsDemoInstallation) {
    SystemDatabase db(GetParam(), TempDatabaseOptions{.demo = true});
    Connection c = db.Connect();

    // The PIN is passed as a bound parameter rather than written into the text.
    auto op = c.QueryRow("SELECT Rights,EmployeNumber FROM User WHERE Pin=?", {"1234"});
    EXPECT_EQ(op.Get("EmployeNumber"), "1");
    EXPECT_FALSE(op.Get("Rights").empty());

    EXPECT_EQ(Column(c,
                     "SELECT LineNo FROM JobNumber WHERE JobNo='WO-1' AND Status=0 "
                     "ORDER BY LineNo",
                     "LineNo"),
              (std::vector<std::string>{"1", "2"}));

    EXPECT_EQ(Column(c, "SELECT TankNo FROM Fluid ORDER BY TankNo", "TankNo"),
              (std::vector<std::string>{"1", "2"}));
    // Tank 1: fresh, no level source, the stock follows each dispense.
    auto t1 = c.QueryRow("SELECT * FROM Fluid WHERE TankNo='1'");
    EXPECT_EQ(t1.Get("TankType"), "000");
    // -1 here, as for tank 2 below.
    EXPECT_EQ(t1.Get("NumericUpdate"), "-1");
    EXPECT_EQ(t1.Get("VTRAddress"), "");
    // Tank 2: fresh, on a discrete input of a tank monitor module.
    auto t2 = c.QueryRow("SELECT * FROM Fluid WHERE TankNo='2'");
    EXPECT_EQ(t2.Get("TankType"), "010");
    EXPECT_EQ(t2.Get("NumericUpdate"), "-1");
    // VTRAddress is parsed as hexadecimal and must lie from 0x8000 up to 0x8FFF.
    unsigned long vtr = std::stoul(t2.Get("VTRAddress"), nullptr, 16);
    EXPECT_TRUE(vtr >= 0x8000 && vtr < 0x9000) << t2.Get("VTRAddress");
    int port = std::stoi(t2.Get("VTRPort"));
    // The port must be 1 to 4.
    EXPECT_TRUE(port >= 1 && port <= 4);

    // Each work-order line's part is a tank's fluid.
    EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM JobNumber INNER JOIN Fluid ON "
                           "Fluid.ArtikelNumber = JobNumber.PartNo WHERE JobNo='WO-1'"),
              "2");

    auto receipt = c.QueryRow("SELECT * FROM ReceiptTable WHERE Reel='1' AND SphereNo='1'");
    EXPECT_EQ(receipt.Get("Receipt"), "");
    // QAAddress is parsed as hexadecimal and must equal 0x2000.
    EXPECT_EQ(std::stoul(receipt.Get("QAAddress"), nullptr, 16), 0x2000u);
    EXPECT_NE(receipt.Get("WinPrint"), "-1");
    // The demo installation starts with no transactions.
    EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM FluidTransactions"), "0");
}

// Runs each SchemaTest case once per database kind, named by DbKindName.
INSTANTIATE_TEST_SUITE_P(BothDatabases, SchemaTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// A plug-in in the test's process reaches the data source name the process serves. The
// driver manager keeps what it has read of a name, so a second, other database under it
// must fail loudly, never send one kind's row to the other's database.
TEST(ProcessDataSource, ANameServedAsOneDatabaseRefusesAnother) {
    // True only when serve throws a logic_error whose message contains the phrase. No exception,
    // or a logic_error with other text, gives false; other exception types are not caught.
    const auto refused = [](const std::function<void()>& serve) {
        try {
            serve();
        } catch (const std::logic_error& e) {
            return std::string(e.what()).find("run each case in a process of its own") !=
                   std::string::npos;
        }
        return false;
    };
    {
        // Serves this name first as a SQLite database without demo rows.
        SystemDatabase sqlite(DbKind::Sqlite, {.dsn = "VantorServedFirstAsFile"});
        sqlite.ServeThisProcess();
        // No demo rows, so the name reaches an empty Fluid table.
        EXPECT_EQ(
            Connection("DSN=VantorServedFirstAsFile").QueryValue("SELECT COUNT(*) FROM Fluid"),
            "0");
        SystemDatabase server(DbKind::MariaDb, {.dsn = "VantorServedFirstAsFile"});
        // A MariaDB database under the name already served as SQLite must be refused.
        EXPECT_TRUE(refused([&] { server.ServeThisProcess(); }));
    }
    {
        SystemDatabase server(DbKind::MariaDb, {.demo = true, .dsn = "VantorServedFirstAsServer"});
        server.ServeThisProcess();
        server.ServeThisProcess();  // the same database again is no other
        // The name and a direct connection must return the same count, so both reach the same
        // database.
        EXPECT_EQ(
            Connection("DSN=VantorServedFirstAsServer").QueryValue("SELECT COUNT(*) FROM Fluid"),
            server.Connect().QueryValue("SELECT COUNT(*) FROM Fluid"));
        SystemDatabase other(DbKind::MariaDb, {.dsn = "VantorServedFirstAsServer"});
        // A different MariaDB database under the same name is refused.
        EXPECT_TRUE(refused([&] { other.ServeThisProcess(); }));
        // Here the SystemDatabase constructor alone, without ServeThisProcess, must already refuse
        // a SQLite database under a name served as MariaDB.
        EXPECT_TRUE(
            refused([&] { SystemDatabase(DbKind::Sqlite, {.dsn = "VantorServedFirstAsServer"}); }));
    }
}

}  // namespace
