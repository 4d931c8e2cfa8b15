// The tank dialog's write-back on either database: the user's changes go onto the row as
// it is at OK, with the history row of the change as applied, also while the database
// service books a dispense against the same row from another connection.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/Levlo/tank_database.h"
#include "platform/odbc/connection.h"
#include "tests/controls/Levlo/levlo_test_support.h"
#include "tests/fixtures/mariadb_server/system_database.h"

namespace {

using platform::odbc::Connection;
using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;

// What the user changed in the dialog.
levlo::TankEdit Edit(double stockChange = 0, std::optional<double> maximum = {},
                     std::optional<double> reorder = {}, std::optional<double> stop = {}) {
    levlo::TankEdit edit;
    edit.stockChange = stockChange;
    edit.maximum = maximum;
    edit.reorder = reorder;
    edit.stop = stop;
    return edit;
}

class TankWriteBackTest : public ::testing::TestWithParam<DbKind> {
protected:
    TankWriteBackTest() {
        db_.Connect().Execute(
            "INSERT INTO Fluid (TankNo,FluidName,Stock,[Max],Reorder,[Min],TankType) VALUES "
            "('5','HYDRO 46',100,500,30,10,'010'), ('15','GEAR 90',900,1000,300,100,'000')");
    }
    // Stock [Max] Reorder [Min] of tank 5.
    std::string Row() {
        auto row =
            db_.Connect().QueryRow("SELECT Stock,[Max],Reorder,[Min] FROM Fluid WHERE TankNo='5'");
        return row.GetAt(0) + " " + row.GetAt(1) + " " + row.GetAt(2) + " " + row.GetAt(3);
    }
    std::vector<std::string> History() {
        Connection c = db_.Connect();  // outlives its result
        return levlo_test::HistoryRows(c);
    }
    levlo::TankWritten Write(const levlo::TankEdit& edit, const std::string& text = {}) {
        return levlo::WriteDatabaseTank(text.empty() ? db_.ConnectionText() : text, 5, edit,
                                        "2024-05-06 07:08:09");
    }

    SystemDatabase db_{GetParam()};
};

// The dialog was opened on stock 100; meanwhile a dispense was booked and another
// writer may have changed a level.
TEST_P(TankWriteBackTest, OkWritesTheUsersChangesOntoTheRowAsItIsNow) {
    struct Case {
        const char* what;
        double dispensed;
        const char* other;
        levlo::TankEdit edit;
        const char* row;
        const char* history;
    };
    const char* otherReorder = "UPDATE Fluid SET Reorder=45 WHERE TankNo='5'";
    const Case cases[] = {
        {"nothing changed", 25, nullptr, Edit(), "75 500 30 10", "5 0 0 75"},
        {"the reorder level", 25, nullptr, Edit(0, {}, 40), "75 500 40 10", "5 0 0 75"},
        {"+100", 25, nullptr, Edit(100), "175 500 30 10", "5 100 0 175"},
        {"+100 over a maximum lowered to 150", 25, nullptr, Edit(100, 150), "150 150 30 10",
         "5 75 0 150"},
        {"-150 on 100 that a dispense took to 70", 30, nullptr, Edit(-150), "0 500 30 10",
         "5 0 -70 0"},
        {"a reorder level another writer set", 25, otherReorder, Edit(0, {}, {}, 12),
         "75 500 45 12", "5 0 0 75"},
        {"two decimals", 0, nullptr, Edit(0.126, 600.456), "100.13 600.46 30 10",
         "5 0.13 0 100.13"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        {
            Connection c = db_.Connect();
            c.Execute("UPDATE Fluid SET Stock=100,[Max]=500,Reorder=30,[Min]=10 WHERE TankNo='5'");
            c.Execute("DELETE FROM TankFillingHistory");
            c.Execute("UPDATE Fluid SET Stock=Stock-? WHERE TankNo='5'", {k.dispensed});
            if (k.other) c.Execute(k.other);
        }
        Write(k.edit);
        EXPECT_EQ(Row(), k.row);
        EXPECT_EQ(History(), std::vector<std::string>{k.history});
    }
    // The neighbour by text stays as it was.
    EXPECT_EQ(db_.Connect().QueryValue("SELECT Stock FROM Fluid WHERE TankNo='15'"), "900");
}

// The service's dispense is booked in its write transaction when the user presses OK: the
// write-back waits for it and moves the stock from what the dispense left.
TEST_P(TankWriteBackTest, OkWhileTheServiceBooksADispense) {
    Connection service = db_.Connect();
    service.BeginTransaction(platform::odbc::TransactionMode::Immediate);
    service.Execute("UPDATE Fluid SET Stock=Stock-? WHERE TankNo='5'", {12.5});

    // A lock time-out long enough for the booking to end first.
    auto ok = std::async(std::launch::async,
                         [&] { return Write(Edit(5), db_.ConnectionText() + ";Timeout=30000"); });
    EXPECT_EQ(ok.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the write-back did not wait for the booking";
    service.Commit();
    const levlo::TankWritten written = ok.get();
    EXPECT_DOUBLE_EQ(written.values.stock, 92.5);
    EXPECT_EQ(Row(), "92.5 500 30 10");
    EXPECT_EQ(History(), std::vector<std::string>{"5 5 0 92.5"});
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, TankWriteBackTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
