// The recordset layer through a real data source: moves, writes with optimistic
// locking, conflicts, a held database, finds, formats and number reading; at the end the
// cases that run on both system databases.

#include "manager/shell/data/recordset.h"

#include <gtest/gtest.h>

#include <QDataWidgetMapper>
#include <QLineEdit>
#include <QTableView>
#include <tuple>

#include "manager/shell/data/data_error.h"
#include "manager/shell/data/field_values.h"
#include "manager/shell/data/recordset_model.h"
#include "manager/shell/translate_form.h"
#include "platform/odbc/odbc.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/decimal_comma_locale.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/manager/form_test.h"

namespace {

using manager::CColumn;
using manager::CColumnKind;
using manager::CDataError;
using manager::CRecordset;
using manager::CRecordsetSource;

// The error number a call raises, 0 when it raises none.
template <class F>
long ErrorOf(F&& call) {
    try {
        call();
    } catch (const CDataError& error) {
        return error.Number();
    }
    return 0;
}

CRecordsetSource Suppliers() {
    return CRecordsetSource::Table("Suppliers", {{"SupplierID"}, {"SupplierName"}}, "SupplierID");
}

CRecordsetSource Tanks() {
    return CRecordsetSource::Table("Fluid",
                                   {{"TankNo"},
                                    {"FluidName"},
                                    {"Stock", CColumnKind::Number},
                                    {"NumericUpdate", CColumnKind::YesNo}},
                                   "TankNo");
}

// Receipt rows: PrintID is a counter the database gives.
CRecordsetSource Receipts() {
    return CRecordsetSource::Table("ReceiptTable",
                                   {{"PrintID", CColumnKind::Integer},
                                    {"Reel"},
                                    {"SphereNo"},
                                    {"WinPrint", CColumnKind::YesNo}},
                                   "Reel");
}

class ManagerRecordset : public ::testing::Test {
protected:
    void AddSuppliers(int count) {
        for (int i = 1; i <= count; ++i)
            db_.Execute("INSERT INTO Suppliers (SupplierID, SupplierName) VALUES (?, ?)",
                        {"S" + std::to_string(i), "Supplier " + std::to_string(i)});
    }
    vantor::testing::TempDatabase database_{{.lockTimeoutMs = 300}};
    platform::odbc::Connection db_ = database_.Connect();
    platform::odbc::Connection own_{database_.ConnectionText()};
};

class ManagerRecordsetMoves : public ManagerRecordset, public ::testing::WithParamInterface<int> {};

TEST_P(ManagerRecordsetMoves, MovesOverTheRows) {
    const int n = GetParam();
    AddSuppliers(n);
    CRecordset rs(own_, Suppliers());
    int moves = 0;
    QObject::connect(&rs, &CRecordset::MoveComplete, [&moves] { ++moves; });
    rs.Open();
    EXPECT_EQ(rs.RecordCount(), n);
    EXPECT_EQ(rs.IsBOF() && rs.IsEOF(), n == 0);
    EXPECT_EQ(rs.AbsolutePosition(), n == 0 ? 0 : 1);
    EXPECT_EQ(moves, 1);
    if (n == 0) {
        EXPECT_EQ(ErrorOf([&] { rs.MoveFirst(); }), manager::kErrNoCurrentRecord);
        EXPECT_EQ(ErrorOf([&] { rs.MoveLast(); }), manager::kErrNoCurrentRecord);
        EXPECT_EQ(ErrorOf([&] { rs.MoveNext(); }), manager::kErrNoCurrentRecord);
        EXPECT_EQ(ErrorOf([&] { (void)rs.Value("SupplierID"); }), manager::kErrNoCurrentRecord);
        return;
    }
    rs.MoveLast();
    EXPECT_EQ(rs.AbsolutePosition(), n);
    EXPECT_EQ(rs.Text("SupplierID"), "S" + std::to_string(n));
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(rs.AbsolutePosition(), 0);
    EXPECT_EQ(ErrorOf([&] { rs.MoveNext(); }), manager::kErrNoCurrentRecord);
    rs.MoveFirst();
    rs.MovePrevious();
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_EQ(ErrorOf([&] { rs.MovePrevious(); }), manager::kErrNoCurrentRecord);
    rs.MoveNext();
    EXPECT_EQ(rs.AbsolutePosition(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ManagerRecordsetMoves, ::testing::Values(0, 1, 3));

TEST_F(ManagerRecordset, CancellingANewRowLeavesNothing) {
    AddSuppliers(2);
    CRecordset rs(own_, Suppliers());
    rs.Open();
    rs.MoveLast();
    rs.AddNew({{"SupplierID", "NEW"}});
    EXPECT_EQ(rs.RecordCount(), 3);
    rs.CancelUpdate();
    EXPECT_EQ(rs.RecordCount(), 2);
    EXPECT_EQ(rs.Text("SupplierID"), "S2");
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM Suppliers"), "2");
}

TEST_F(ManagerRecordset, ADeleteLeavesTheNextOrTheLastRow) {
    AddSuppliers(3);
    CRecordset rs(own_, Suppliers());
    rs.Open();
    const manager::CBookmark third = rs.BookmarkAt(2);
    EXPECT_EQ(rs.AbsolutePosition(), 1);  // taken without moving
    EXPECT_EQ(ErrorOf([&] { (void)rs.BookmarkAt(3); }), manager::kErrNoCurrentRecord);
    rs.Delete();
    EXPECT_EQ(rs.AbsolutePosition(), 0);  // the deleted row is no current row
    EXPECT_EQ(ErrorOf([&] { (void)rs.Value("SupplierID"); }), manager::kErrNoCurrentRecord);
    rs.MoveNext();
    EXPECT_EQ(rs.Text("SupplierID"), "S2");
    rs.MoveToBookmark(third);  // bookmarks outlive other rows' deletes
    rs.Delete();
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    rs.MoveLast();
    EXPECT_EQ(rs.Text("SupplierID"), "S2");
    EXPECT_EQ(db_.QueryValue("SELECT group_concat(SupplierID) FROM Suppliers"), "S2");
}

TEST_F(ManagerRecordset, AValueAnotherProgramChangedIsNeverWrittenBackStale) {
    db_.Execute("INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('1', 'Oil', 100)");
    CRecordset rs(own_, Tanks());
    rs.Open();

    // The service lowers the stock while the form edits only the name: both stay.
    db_.Execute("UPDATE Fluid SET Stock = 90 WHERE TankNo = '1'");
    rs.SetValue("FluidName", "Oil 5W30");
    rs.Update();
    EXPECT_EQ(db_.QueryValue("SELECT FluidName || '/' || Stock FROM Fluid"), "Oil 5W30/90");

    // Both changed the stock: the conflict, nothing written, the edit kept.
    db_.Execute("UPDATE Fluid SET Stock = 80 WHERE TankNo = '1'");
    rs.SetValue("Stock", "120");
    EXPECT_EQ(ErrorOf([&] { rs.Update(); }), manager::kErrRowNotLocated);
    EXPECT_EQ(db_.QueryValue("SELECT Stock FROM Fluid"), "80");
    EXPECT_EQ(rs.Text("Stock"), "120");
    EXPECT_TRUE(rs.HasPendingChanges(0));
}

// What the guard of an Update compares: each case stores a value in a Number column
// (the database service's own statement texts, a typed number, NULL, a text), the
// recordset reads it, another program may change it meanwhile, then the stock is edited.
struct StoredNumberCase {
    const char* name;
    std::vector<const char*> stored;  // statements before the recordset reads the row
    const char* typed;                // a number typed and stored through a recordset first
    const char* meanwhile;            // another program's statement after the read
    const char* edit;
    bool isStored;
    const char* check;  // a query on the stored row that gives "1"
};

class ManagerRecordsetNumbers : public ManagerRecordset,
                                public ::testing::WithParamInterface<StoredNumberCase> {};

TEST_P(ManagerRecordsetNumbers, AnUnchangedNumberIsStoredOverAndAChangedOneIsAConflict) {
    const StoredNumberCase& c = GetParam();
    db_.Execute("INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('1', 'Oil', 1000)");
    for (const char* statement : c.stored) db_.Execute(statement);
    if (c.typed) {
        CRecordset typing(own_, Tanks());
        typing.Open();
        typing.SetValue("Stock", *manager::ReadTypedValue(CColumnKind::Number, c.typed));
        typing.Update();
    }
    CRecordset rs(own_, Tanks());
    rs.Open();
    if (c.meanwhile) db_.Execute(c.meanwhile);
    const std::string before = db_.QueryValue("SELECT quote(Stock) FROM Fluid");
    rs.SetValue("Stock", c.edit);
    const long error = ErrorOf([&] { rs.Update(); });
    EXPECT_EQ(db_.QueryValue(std::string("SELECT ") + c.check + " FROM Fluid"), "1")
        << db_.QueryValue("SELECT quote(Stock) FROM Fluid");
    if (c.isStored) {
        EXPECT_EQ(error, 0);
        EXPECT_FALSE(rs.HasPendingChanges(0));
        // Stored once, it is read back and changed again like any other.
        rs.Requery();
        rs.SetValue("Stock", "1");
        rs.Update();
        EXPECT_EQ(db_.QueryValue("SELECT quote(Stock) FROM Fluid"), "1");
    } else {
        EXPECT_EQ(error, manager::kErrRowNotLocated);
        EXPECT_EQ(db_.QueryValue("SELECT quote(Stock) FROM Fluid"), before);  // nothing written
        EXPECT_EQ(rs.Text("Stock"), c.edit);  // the edit kept
        EXPECT_TRUE(rs.HasPendingChanges(0));
    }
}

// The database service's statements, as it books dispenses of 0.10, 0.20, 12.34 and 7.77.
const std::vector<const char*> kServiceDispenses = {
    "UPDATE Fluid SET Stock=Stock-0.10 WHERE TankNo='1'",
    "UPDATE Fluid SET Stock=Stock-0.20 WHERE TankNo='1'",
    "UPDATE Fluid SET Stock=Stock-12.34 WHERE TankNo='1'",
    "UPDATE Fluid SET Stock=Stock-7.77 WHERE TankNo='1'"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerRecordsetNumbers,
    ::testing::Values(
        StoredNumberCase{"LoweredByTheService", kServiceDispenses, nullptr, nullptr, "1079.59",
                         true, "Stock = 1079.59"},
        StoredNumberCase{"SixteenDigitsTyped", {}, "1234567,123456789", nullptr, "2000", true,
                         "Stock = 2000"},
        StoredNumberCase{"DispensedDownToNothing",
                         {"UPDATE Fluid SET Stock=0.30000000000000004",
                          "UPDATE Fluid SET Stock=Stock-0.10", "UPDATE Fluid SET Stock=Stock-0.20"},
                         nullptr,
                         nullptr,
                         "500",
                         true,
                         "Stock = 500"},
        StoredNumberCase{"LoweredByTheServiceAgainMeanwhile", kServiceDispenses, nullptr,
                         "UPDATE Fluid SET Stock=Stock-0.01 WHERE TankNo='1'", "1079.59", false,
                         "Stock = 1000-0.10-0.20-12.34-7.77-0.01"},
        StoredNumberCase{"RaisedMeanwhile", {}, nullptr, "UPDATE Fluid SET Stock=Stock+0.01",
                         "900", false, "Stock = 1000.01"},
        StoredNumberCase{"Null", {"UPDATE Fluid SET Stock=NULL"}, nullptr, nullptr, "5", true,
                         "Stock = 5"},
        StoredNumberCase{"NullSetMeanwhile", {"UPDATE Fluid SET Stock=NULL"}, nullptr,
                         "UPDATE Fluid SET Stock=0", "5", false, "Stock = 0"},
        StoredNumberCase{"TextInANumberColumn", {"UPDATE Fluid SET Stock='12,5'"}, nullptr,
                         nullptr, "13", true, "Stock = 13"}),
    [](const auto& info) { return std::string(info.param.name); });

// A form's own statement in the row's transaction (a history row beside the stock it
// records): stored together or not at all, and the row stays pending after a failure.
TEST_F(ManagerRecordset, ARowAndTheFormsOwnStatementAreStoredTogetherOrNotAtAll) {
    db_.Execute("INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('1', 'Oil', 100)");
    CRecordset rs(own_, Tanks());
    rs.Open();
    const auto history = [](platform::odbc::Connection& c) {
        c.Execute("INSERT INTO TankFillingHistory (TankNo, VolumeAdded) VALUES ('1', 50)");
    };
    const auto rows = [&] {
        return db_.QueryValue("SELECT Stock FROM Fluid") + "/" +
               db_.QueryValue("SELECT COUNT(*) FROM TankFillingHistory");
    };

    // The statement fails: the row is not stored either and stays pending.
    db_.Execute(
        "CREATE TRIGGER RefuseHistory BEFORE INSERT ON TankFillingHistory BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END");
    rs.SetValue("Stock", "150");
    EXPECT_NE(ErrorOf([&] { rs.Update(history); }), 0);
    EXPECT_EQ(rows(), "100/0");
    EXPECT_TRUE(rs.HasPendingChanges(0));

    // The row fails (another program changed the stock): the statement is not stored.
    db_.Execute("DROP TRIGGER RefuseHistory");
    db_.Execute("UPDATE Fluid SET Stock = 90");
    EXPECT_EQ(ErrorOf([&] { rs.Update(history); }), manager::kErrRowNotLocated);
    EXPECT_EQ(rows(), "90/0");
    EXPECT_TRUE(rs.HasPendingChanges(0));

    // Read again, both go in; a row with nothing pending still runs the statement.
    rs.Requery();
    rs.SetValue("Stock", "140");
    rs.Update(history);
    EXPECT_EQ(rows(), "140/1");
    EXPECT_FALSE(rs.HasPendingChanges(0));
    rs.Update(history);
    EXPECT_EQ(rows(), "140/2");

    // A new row is read back (its rowid) only after the commit; a failed insert leaves it new.
    db_.Execute(
        "CREATE TRIGGER RefuseHistory BEFORE INSERT ON TankFillingHistory BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END");
    rs.AddNew({{"TankNo", "2"}, {"Stock", "5"}});
    EXPECT_NE(ErrorOf([&] { rs.Update(history); }), 0);
    EXPECT_TRUE(rs.IsNewRow(1));
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM Fluid"), "1");
    db_.Execute("DROP TRIGGER RefuseHistory");
    rs.Update(history);
    EXPECT_FALSE(rs.IsNewRow(1));
    rs.SetValue("FluidName", "New oil");
    rs.Update();
    EXPECT_EQ(db_.QueryValue("SELECT FluidName FROM Fluid WHERE TankNo = '2'"), "New oil");
}

// A form submits every box: one that shows what it showed changes nothing, so a stored
// number is never rounded to its display format and a NULL never becomes "".
TEST_F(ManagerRecordset, PuttingBackWhatACellShowsChangesNothing) {
    db_.Execute(
        "INSERT INTO Fluid (TankNo, FluidName, Stock, NumericUpdate) VALUES ('1', NULL, "
        "12.345, NULL), ('2', 'Oil', 7, 0)");
    CRecordset rs(own_, Tanks());
    using manager::CModelColumn;
    manager::CRecordsetModel model(
        rs, {CModelColumn::Of("FluidName").Editable(),
             CModelColumn::Of("Stock").Format(manager::CDisplayFormat::Decimals2).Editable(),
             CModelColumn::Of("NumericUpdate").YesNo(manager::CYesRule::AnythingButZero)});
    rs.Open();
    model.SetEditing(true);
    EXPECT_EQ(model.DisplayText(0, 1), "12,35");
    EXPECT_TRUE(model.setData(model.index(0, 0), ""));
    EXPECT_TRUE(model.setData(model.index(0, 1), "12,35"));
    // NULL shows yes under this rule (the database service updates such a tank's stock).
    EXPECT_EQ(model.data(model.index(0, 2), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.data(model.index(1, 2), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.setData(model.index(0, 2), true));
    EXPECT_FALSE(rs.HasPendingChanges(0));

    EXPECT_TRUE(model.setData(model.index(0, 1), "12,30"));
    EXPECT_TRUE(model.setData(model.index(0, 2), false));
    rs.UpdateAt(0);
    EXPECT_EQ(db_.QueryValue("SELECT quote(FluidName) || '/' || Stock || '/' || NumericUpdate "
                             "FROM Fluid WHERE TankNo = '1'"),
              "NULL/12.3/0");
}

TEST_F(ManagerRecordset, QuotesAreValuesAndFindIgnoresCase) {
    CRecordset rs(own_, Suppliers());
    rs.Open();
    for (const char* id : {"O'Brien", "Smith", "o'brien ltd"}) {
        rs.AddNew({{"SupplierID", id}, {"SupplierName", std::string(id) + "'s"}});
        rs.Update();
    }
    rs.Requery();
    EXPECT_TRUE(rs.Find("SupplierID", "o'brien"));
    EXPECT_EQ(rs.Text("SupplierName"), "O'Brien's");
    rs.MoveFirst();
    EXPECT_FALSE(rs.Find("SupplierID", "nobody' OR '1'='1"));
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(
        db_.QueryValue("SELECT COUNT(*) FROM Suppliers WHERE SupplierName = ?", {"O'Brien's"}),
        "1");
}

TEST_F(ManagerRecordset, AHeldDatabaseFailsAfterTheLockTimeoutAndKeepsTheEdit) {
    AddSuppliers(1);
    CRecordset rs(own_, Suppliers());
    rs.Open();
    platform::odbc::Connection holder(database_.ConnectionText());
    holder.BeginTransaction(platform::odbc::TransactionMode::Immediate);
    rs.SetValue("SupplierName", "Renamed");
    EXPECT_EQ(ErrorOf([&] { rs.Update(); }), manager::kErrProvider);
    EXPECT_EQ(rs.Text("SupplierName"), "Renamed");
    holder.Rollback();
    rs.Update();
    EXPECT_EQ(db_.QueryValue("SELECT SupplierName FROM Suppliers"), "Renamed");
}

TEST_F(ManagerRecordset, AReadOnlyQueryCannotBeChanged) {
    AddSuppliers(1);
    CRecordset rs(own_, CRecordsetSource::Query("SELECT SupplierID AS Id FROM Suppliers"));
    rs.Open();
    EXPECT_EQ(rs.Columns()[0].name, "Id");
    EXPECT_NE(ErrorOf([&] { rs.SetValue("Id", "x"); }), 0);
    EXPECT_NE(ErrorOf([&] { rs.AddNew(); }), 0);
}

TEST(ManagerFieldValues, NumbersShowAndReadTheSameWhateverTheLocale) {
    vantor::testing::ScopedDecimalCommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << locale.Reason();
    EXPECT_EQ(manager::FormatDecimalComma("12.5", 2), "12,50");
    EXPECT_EQ(manager::FormatDecimalComma("1234.5678", 3), "1234,568");
    EXPECT_EQ(manager::FormatDecimalComma("-0.001", 2), "0,00");
    EXPECT_EQ(manager::FormatDecimalComma("n/a", 2), "n/a");
    EXPECT_EQ(manager::ReadTypedValue(CColumnKind::Number, "12,5"),
              std::optional<manager::CValue>("12.5"));
    EXPECT_EQ(manager::ReadTypedValue(CColumnKind::Number, " 12.5 "),
              std::optional<manager::CValue>("12.5"));
    EXPECT_EQ(manager::ReadTypedValue(CColumnKind::Number, ""),
              std::optional<manager::CValue>(manager::CValue()));
    EXPECT_FALSE(manager::ReadTypedValue(CColumnKind::Number, "1.234,5"));
    EXPECT_FALSE(manager::ReadTypedValue(CColumnKind::Number, "12a"));
    EXPECT_FALSE(manager::ReadTypedValue(CColumnKind::Integer, "1,5"));
    EXPECT_EQ(manager::ReadTypedValue(CColumnKind::Text, "12,5"),
              std::optional<manager::CValue>("12,5"));
    EXPECT_EQ(manager::FormatGroupedWhole("1234"), "1.234");
    EXPECT_EQ(manager::FormatGroupedWhole("1234567.5"), "1.234.568");
    EXPECT_EQ(manager::FormatGroupedWhole("-1234"), "-1.234");
    EXPECT_EQ(manager::FormatGroupedWhole("999"), "999");
    EXPECT_EQ(manager::FormatGroupedWhole("extra text"), "extra text");
    EXPECT_EQ(manager::ShortDecimalComma(700), "700");
    EXPECT_EQ(manager::ShortDecimalComma(450.5), "450,5");
    EXPECT_EQ(manager::ShortDecimalComma(100.1 - 0.2), "99,9");
    EXPECT_EQ(manager::ShortDecimalComma(-0.25), "-0,25");
    const platform::odbc::Param bound = manager::BindValue(CColumnKind::Number, "12.5");
    EXPECT_EQ(bound.GetKind(), platform::odbc::Param::Kind::Double);
    EXPECT_EQ(bound.Double(), 12.5);
}

TEST_F(ManagerRecordset, TheModelShowsFormatsMappingsAndYesNo) {
    vantor::testing::ScopedDecimalCommaLocale locale;  // changes nothing
    db_.Execute(
        "INSERT INTO JobNumber (JobNo, LineNo, AllocVol, Status) VALUES ('J1', '1', 12.5, -1), "
        "('J1', '2', "
        "3, 0), ('J1', '3', NULL, NULL)");
    CRecordset rs(own_, CRecordsetSource::Table("JobNumber",
                                                {{"JobNo"},
                                                 {"LineNo"},
                                                 {"AllocVol", CColumnKind::Number},
                                                 {"Status", CColumnKind::Integer}},
                                                "LineNo"));
    manager::CRecordsetModel model(rs,
                                   {manager::CModelColumn::Of("AllocVol")
                                        .Header(2306)
                                        .Format(manager::CDisplayFormat::Decimals3)
                                        .Editable(),
                                    manager::CModelColumn::Of("Status").Header(1256).Texts(
                                        {{"-1", "Closed"}, {"0", "Open"}, {std::nullopt, "NA"}})});
    rs.Open();
    EXPECT_EQ(model.DisplayText(0, 0), "12,500");
    EXPECT_EQ(model.DisplayText(0, 1), "Closed");
    EXPECT_EQ(model.DisplayText(1, 1), "Open");
    EXPECT_EQ(model.DisplayText(2, 1), "NA");
    EXPECT_EQ(model.DisplayText(2, 0), "");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, manager::kHeaderTextIdRole).toString(), "2306");
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);

    std::vector<long> failures;
    model.SetWriteFailureHandler(
        [&](const manager::CErrorInfo& info) { failures.push_back(info.number); });
    model.SetEditing(true);
    EXPECT_TRUE(model.setData(model.index(0, 0), "7,25"));
    EXPECT_FALSE(model.setData(model.index(0, 0), "seven"));
    EXPECT_EQ(failures, std::vector<long>{manager::kErrTypeMismatch});
    rs.UpdateAt(0);
    EXPECT_EQ(db_.QueryValue(
                  "SELECT typeof(AllocVol) || ':' || AllocVol FROM JobNumber WHERE LineNo='1'"),
              "real:7.25");
}

// A form submits its boxes one after the other: storing the first must not refill the
// others from the row before they are submitted.
TEST_F(ManagerRecordset, BoxesSubmittedOneByOneKeepWhatWasTypedInTheOthers) {
    manager_test::EnsureApplication();
    CRecordset rs(own_, Tanks());
    manager::CRecordsetModel model(
        rs, {manager::CModelColumn::Of("TankNo"), manager::CModelColumn::Of("FluidName"),
             manager::CModelColumn::Of("Stock")});
    rs.Open();
    QDataWidgetMapper mapper;
    mapper.setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper.setModel(&model);
    QLineEdit tankNo, name, stock;
    mapper.addMapping(&tankNo, 0);
    mapper.addMapping(&name, 1);
    mapper.addMapping(&stock, 2);
    rs.AddNew();
    mapper.setCurrentIndex(0);
    tankNo.setText("4");
    name.setText("Gear oil");
    stock.setText("12,5");
    mapper.submit();
    rs.Update();
    EXPECT_EQ(db_.QueryValue("SELECT TankNo || '/' || FluidName || '/' || Stock FROM Fluid"),
              "4/Gear oil/12.5");
    EXPECT_EQ(stock.text(), "12.5");  // shown again from the stored row
}

TEST_F(ManagerRecordset, AGridAndTheRecordsetShareTheCurrentRow) {
    manager_test::EnsureApplication();
    AddSuppliers(3);
    CRecordset rs(own_, Suppliers());
    manager::CRecordsetModel model(rs, {manager::CModelColumn::Of("SupplierID")});
    QTableView grid;
    grid.setModel(&model);
    manager::BindCurrentRow(grid, model);
    rs.Open();
    rs.MoveLast();
    EXPECT_EQ(grid.currentIndex().row(), 2);
    grid.setCurrentIndex(model.index(1, 0));
    EXPECT_EQ(rs.AbsolutePosition(), 2);
}

// On both system databases (SQLite and a MariaDB server): rows added with the numbers
// the database gives, edits beside another program's changes (the conflict rows),
// identical rows, and values the server could misread. Each case runs on a fresh
// database of each kind; the answers must be the same.

using vantor::testing::DbKind;

class RecordsetOnBothDatabases : public ::testing::TestWithParam<DbKind> {
protected:
    std::string Rows(const std::string& sql) { return manager_test::QueryRows(db_, sql); }

    vantor::testing::SystemDatabase database_{GetParam()};
    platform::odbc::Connection db_{database_.ConnectionText()};
    platform::odbc::Connection own_{database_.ConnectionText()};
};

TEST_P(RecordsetOnBothDatabases, AnAddedRowShowsTheNumberTheDatabaseGaveIt) {
    db_.Execute("INSERT INTO ReceiptTable (Reel, SphereNo) VALUES ('1', '1')");
    CRecordset rs(own_, Receipts());
    rs.Open();
    rs.AddNew();
    rs.SetValue("Reel", "0");
    rs.SetValue("SphereNo", "2");
    rs.SetValue("WinPrint", "-1");
    rs.Update();
    EXPECT_EQ(rs.AbsolutePosition(), 2);  // last, though its reel sorts first
    EXPECT_EQ(rs.Text("PrintID"), db_.QueryValue("SELECT PrintID FROM ReceiptTable WHERE Reel='0'"));
    EXPECT_EQ(rs.Text("PrintID"), "2");
    // A yes/no is bound as a number: SQLite, which stores what it is given, keeps an integer.
    if (!database_.IsMariaDb()) {
        EXPECT_EQ(
            db_.QueryValue("SELECT typeof(WinPrint) || WinPrint FROM ReceiptTable WHERE Reel='0'"),
            "integer-1");
    }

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

void PrintTo(const ConflictCase& c, std::ostream* os) {
    *os << c.name;
}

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
