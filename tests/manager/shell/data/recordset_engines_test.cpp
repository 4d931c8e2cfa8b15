// The record forms' recordset on both system databases (SQLite and a MariaDB server):
// rows added with the numbers the database gives, edits beside another program's
// changes (the conflict rows), identical rows, and values the server could misread.
// Each case runs on a fresh database of each kind; the answers must be the same.

#include <gtest/gtest.h>

#include <tuple>

#include "manager/shell/data/data_error.h"
#include "manager/shell/data/recordset.h"
#include "platform/odbc/odbc.h"
#include "tests/fixtures/mariadb_server/system_database.h"

namespace {

using manager::CColumn;
using manager::CColumnKind;
using manager::CDataError;
using manager::CRecordset;
using manager::CRecordsetSource;
using vantor::testing::DbKind;

template <class F>
long ErrorOf(F&& call) {
    try {
        call();
    } catch (const CDataError& error) {
        return error.Number();
    }
    return 0;
}

CRecordsetSource Tanks() {
    return CRecordsetSource::Table("Fluid",
                                   {{"TankNo"},
                                    {"FluidName"},
                                    {"Stock", CColumnKind::Number},
                                    {"NumericUpdate", CColumnKind::YesNo}},
                                   "TankNo");
}

CRecordsetSource Suppliers() {
    return CRecordsetSource::Table("Suppliers", {{"SupplierID"}, {"SupplierName"}}, "SupplierID");
}

class RecordsetOnBothDatabases : public ::testing::TestWithParam<DbKind> {
protected:
    // The rows of a query, "|" between values, ";" between rows ("(null)" for NULL).
    std::string Rows(const std::string& sql) {
        platform::odbc::ResultSet rows = db_.Query(sql);
        std::string text;
        while (rows.Next()) {
            if (!text.empty()) text += ';';
            for (size_t i = 0; i < rows.ColumnNames().size(); ++i) {
                if (i) text += '|';
                text += rows.Current().IsNullAt(i) ? "(null)" : rows.Current().GetAt(i);
            }
        }
        return text;
    }

    vantor::testing::SystemDatabase database_{GetParam()};
    platform::odbc::Connection db_{database_.ConnectionText()};
    platform::odbc::Connection own_{database_.ConnectionText()};
};

TEST_P(RecordsetOnBothDatabases, AnAddedRowShowsTheNumberTheDatabaseGaveIt) {
    db_.Execute("INSERT INTO ReceiptTable (Reel, SphereNo) VALUES ('1', '1')");
    CRecordset rs(own_, CRecordsetSource::Table("ReceiptTable",
                                                {{"PrintID", CColumnKind::Integer},
                                                 {"Reel"},
                                                 {"SphereNo"},
                                                 {"WinPrint", CColumnKind::YesNo}},
                                                "Reel"));
    rs.Open();
    rs.AddNew();
    rs.SetValue("Reel", "0");
    rs.SetValue("WinPrint", "-1");
    rs.Update();
    EXPECT_EQ(rs.AbsolutePosition(), 2);  // last, though its reel sorts first
    EXPECT_EQ(rs.Text("PrintID"), db_.QueryValue("SELECT PrintID FROM ReceiptTable WHERE Reel='0'"));
    EXPECT_EQ(rs.Text("PrintID"), "2");

    // Read back, it is named by its identity: an edit changes it and no other.
    rs.SetValue("SphereNo", "9");
    rs.Update();
    EXPECT_EQ(Rows("SELECT PrintID, Reel, SphereNo, WinPrint FROM ReceiptTable ORDER BY PrintID"),
              "1|1|1|(null);2|0|9|-1");

    // A row of nothing but the database's defaults.
    rs.AddNew();
    rs.Update();
    EXPECT_EQ(rs.Text("PrintID"), "3");
    EXPECT_EQ(Rows("SELECT PrintID, Reel FROM ReceiptTable WHERE PrintID = 3"), "3|(null)");
}

TEST_P(RecordsetOnBothDatabases, OfTwoIdenticalRowsOnlyTheEditedOrDeletedOneChanges) {
    db_.Execute(
        "INSERT INTO Suppliers (SupplierID, SupplierName) VALUES ('X', 'Same'), ('X', 'Same')");
    CRecordset rs(own_, Suppliers());
    rs.Open();
    rs.MoveLast();
    rs.SetValue("SupplierName", "Changed");
    rs.Update();
    EXPECT_EQ(Rows("SELECT SupplierName FROM Suppliers ORDER BY SupplierName"), "Changed;Same");
    rs.MoveFirst();
    rs.Delete();
    EXPECT_EQ(Rows("SELECT SupplierName FROM Suppliers"), "Changed");
}

// Values a server in its default mode would read otherwise: quotes, a backslash at the
// end, an escape before a quote. Stored and matched as they are.
TEST_P(RecordsetOnBothDatabases, QuotesAndBackslashesAreValues) {
    CRecordset rs(own_, Suppliers());
    rs.Open();
    const std::vector<std::string> ids = {"O'Brien", "C:\\oil\\", "x\\' OR '1'='1", "\"q\""};
    for (const std::string& id : ids) {
        rs.AddNew({{"SupplierID", id}, {"SupplierName", id + "'s"}});
        rs.Update();
    }
    rs.Requery();
    for (const std::string& id : ids) {
        rs.MoveFirst();
        ASSERT_TRUE(rs.Find("SupplierID", id)) << id;
        rs.SetValue("SupplierName", id + " edited");
        rs.Update();
        EXPECT_EQ(db_.QueryValue("SELECT SupplierName FROM Suppliers WHERE SupplierID = ?", {id}),
                  id + " edited");
    }
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM Suppliers"), "4");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, RecordsetOnBothDatabases, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// The conflict rows: the recordset reads tank 1 (stock 100, "Oil"), another program runs
// `meanwhile`, the form changes one box and stores. Stored or the conflict, the same on
// both databases.
struct ConflictCase {
    const char* name;
    const char* meanwhile;  // another program's statement after the read, or nothing
    const char* column;     // the box the form changes
    const char* edit;
    bool stored;
    const char* after;  // FluidName|Stock|NumericUpdate of tank 1 afterwards
};

class ConflictRowsOnBothDatabases
    : public ::testing::TestWithParam<std::tuple<DbKind, ConflictCase>> {};

TEST_P(ConflictRowsOnBothDatabases, AnEditIsStoredOrIsTheConflict) {
    const auto& [kind, c] = GetParam();
    vantor::testing::SystemDatabase database(kind);
    platform::odbc::Connection db(database.ConnectionText());
    platform::odbc::Connection own(database.ConnectionText());
    db.Execute(
        "INSERT INTO Fluid (TankNo, FluidName, Stock, NumericUpdate) VALUES ('1', 'Oil', 100, "
        "-1), ('2', 'Oil', 100, -1)");
    CRecordset rs(own, Tanks());
    rs.Open();
    if (c.meanwhile) db.Execute(c.meanwhile);
    rs.SetValue(c.column, c.edit);
    const long error = ErrorOf([&] { rs.Update(); });
    EXPECT_EQ(error, c.stored ? 0 : manager::kErrRowNotLocated);
    EXPECT_EQ(rs.HasPendingChanges(0), !c.stored);
    EXPECT_EQ(rs.Text(c.column), c.edit);  // stored or kept for another try
    const std::optional<platform::odbc::Row> row = db.QueryFirstRow(
        "SELECT FluidName, Stock, NumericUpdate FROM Fluid WHERE TankNo = '1'");
    std::string after = "(gone)";
    if (row) {
        after.clear();
        for (size_t i = 0; i < 3; ++i)
            after += (i ? "|" : "") + (row->IsNullAt(i) ? std::string("(null)") : row->GetAt(i));
    }
    EXPECT_EQ(after, c.after);
    // The twin tank is never touched.
    EXPECT_EQ(db.QueryValue("SELECT FluidName || '|' || Stock FROM Fluid WHERE TankNo = '2'"),
              "Oil|100");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConflictRowsOnBothDatabases,
    ::testing::Combine(
        vantor::testing::kBothDatabases,
        ::testing::Values(
            // The service books a dispense while the form renames the fluid: both stay.
            ConflictCase{"OtherColumnChanged", "UPDATE Fluid SET Stock = Stock - 10.1 WHERE TankNo = '1'",
                         "FluidName", "Oil 5W30", true, "Oil 5W30|89.9|-1"},
            ConflictCase{"SameColumnChanged", "UPDATE Fluid SET Stock = Stock - 10.1 WHERE TankNo = '1'",
                         "Stock", "120", false, "Oil|89.9|-1"},
            ConflictCase{"SameValueWrittenMeanwhile", "UPDATE Fluid SET Stock = 100 WHERE TankNo = '1'",
                         "Stock", "120", true, "Oil|120|-1"},
            ConflictCase{"NullSetMeanwhile", "UPDATE Fluid SET Stock = NULL WHERE TankNo = '1'",
                         "Stock", "120", false, "Oil|(null)|-1"},
            ConflictCase{"RowDeletedMeanwhile", "DELETE FROM Fluid WHERE TankNo = '1'", "FluidName",
                         "Gone", false, "(gone)"},
            // The same number typed another way changes no stored value; the server must
            // still count the row it matched.
            ConflictCase{"TheSameNumberTypedAnotherWay", nullptr, "Stock", "100.0", true,
                         "Oil|100|-1"},
            ConflictCase{"OnlyTheCaseOfATextChanged", nullptr, "FluidName", "OIL", true,
                         "OIL|100|-1"},
            ConflictCase{"YesToNo", nullptr, "NumericUpdate", "0", true, "Oil|100|0"})),
    [](const auto& info) {
        return std::string(vantor::testing::DbKindText(std::get<0>(info.param))) + "_" +
               std::get<1>(info.param).name;
    });

}  // namespace
