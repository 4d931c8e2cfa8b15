// Statements with bound values, and the numbering of a new transaction row.

#include "services/common/statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/common/transaction_number.h"
#include "tests/fixtures/odbcdb/temp_database.h"

namespace {

TEST(ServiceStatementTest, BoundTextsReachTheRowIntactAndShowQuotedInTheLog) {
    vantor::testing::TempDatabase db;
    support::CExtFormat fmt;
    fmt.SetLong("01", 7);
    // A quote and a percent sign: neither SQL nor the formatter may read them.
    const std::string job = "O'Brien 100%@01";
    svc::CStatement st;
    st.Template(fmt, "INSERT INTO FluidTransactions ([TransactionNo],[JobNo]) VALUES (%@01,")
        .Bind(job)
        .Template(fmt, ")");
    EXPECT_EQ(st.LogText(),
              "INSERT INTO FluidTransactions ([TransactionNo],[JobNo]) VALUES (7,'O'Brien 100%@01')");
    auto c = db.Connect();
    c.Execute(st.Sql(), st.Params());
    EXPECT_EQ(c.QueryValue("SELECT JobNo FROM FluidTransactions WHERE TransactionNo=7"), job);
}

TEST(ServiceStatementTest, NumberingGivesOneForAnEmptyTableThenTheHighestPlusOne) {
    vantor::testing::TempDatabase db;
    auto c = db.Connect();
    std::vector<std::string> logged;
    auto log = [&](const std::string& statement) { logged.push_back(statement); };
    EXPECT_EQ(svc::NextTransactionNumber(c, "MaxTransactionNo", log), 1u);
    c.Execute("INSERT INTO FluidTransactions (TransactionNo) VALUES (41)");
    c.Execute("INSERT INTO FluidTransactions (TransactionNo) VALUES (9)");
    EXPECT_EQ(svc::NextTransactionNumber(c, "TransNo", log), 42u);
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "SELECT Max(TransactionNo) AS MaxTransactionNo FROM FluidTransactions",
                          "SELECT Max(TransactionNo) AS TransNo FROM FluidTransactions"}));
    // A failure comes back to the caller as the database's own.
    c.Execute("DROP TABLE FluidTransactions");
    EXPECT_THROW(svc::NextTransactionNumber(c, "TransNo", log), platform::odbc::DbError);
}

}  // namespace
