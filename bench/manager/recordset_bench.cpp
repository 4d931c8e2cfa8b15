// Opening the transaction browser's recordset: 100,000 FluidTransactions rows read into
// a CRecordset (every row, the statement released) with the grid's model over it,
// against a bare read of the same rows and columns through platform::odbc, every column
// taken as text. The ratio is what the recordset layer costs over the wrapper.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "bench/storage/workshop_database.h"
#include "manager/shell/data/recordset.h"
#include "manager/shell/data/recordset_model.h"
#include "platform/odbc/odbc.h"

namespace {

// Both benchmarks check their row count against this, and it also sizes the workshop's
// FluidTransactions table, so a read that returns any other number is reported as an error rather
// than a result.
constexpr int kRows = 100'000;
// Both reads take these twelve columns in the same order; "Disp Volume" is the only one the
// recordset treats as a number and the grid formats with two decimals, and the bare read
// double-quotes every name because some contain a space.
const std::vector<std::string> kColumns = {
    "TransactionNo", "Date",   "JobNo",    "LineNo",   "FluidName", "FluidArtikelNumber",
    "Disp Volume",   "ReelNo", "SphereNo", "StopCode", "UserName",  "Extra"};

// The workshop is built on the first call and then shared by both benchmarks; each benchmark calls
// this before its timed loop, so building the database is never timed.
bench_db::CWorkshop& Workshop() {
    static bench_db::CWorkshop workshop(
        bench_db::WorkshopSize{.users = 100, .transactions = kRows, .jobs = 10'000});
    return workshop;
}

// The connection and the column lists are made once; each timed iteration then builds a new
// recordset and model, opens the recordset and reads the model's row count.
void BM_RecordsetIntoModel(benchmark::State& state) {
    platform::odbc::Connection db(Workshop().ConnectionText());
    std::vector<manager::CColumn> columns;
    std::vector<manager::CModelColumn> grid;
    for (const std::string& name : kColumns) {
        columns.push_back({name, name == "Disp Volume" ? manager::CColumnKind::Number
                                                       : manager::CColumnKind::Text});
        grid.push_back(name == "Disp Volume" ? manager::CModelColumn::Of(name).Format(
                                                   manager::CDisplayFormat::Decimals2)
                                             : manager::CModelColumn::Of(name));
    }
    int64_t rows = 0;
    for (auto _ : state) {
        // The recordset sorts by TransactionNo descending, the same order the bare read's ORDER BY
        // uses, so both reads walk the rows in the same sequence.
        manager::CRecordset rs(db, manager::CRecordsetSource::Table("FluidTransactions", columns,
                                                                    "TransactionNo DESC"));
        manager::CRecordsetModel model(rs, grid);
        rs.Open();
        rows = model.rowCount();
        // Column 6 of kColumns is "Disp Volume", so this asks for the first row's two-decimal
        // text.
        benchmark::DoNotOptimize(model.DisplayText(0, 6));
    }
    state.counters["rows"] = static_cast<double>(rows);
    if (rows != kRows) state.SkipWithError("not every row was read");
}

void BM_BareWrapperRead(benchmark::State& state) {
    platform::odbc::Connection db(Workshop().ConnectionText());
    std::string sql = "SELECT ";
    // This yields SELECT "TransactionNo", "Date", …: only the first name has no leading comma.
    for (size_t i = 0; i < kColumns.size(); ++i) sql += (i ? ", \"" : "\"") + kColumns[i] + "\"";
    sql += " FROM FluidTransactions ORDER BY TransactionNo DESC";
    int64_t rows = 0;
    for (auto _ : state) {
        // The count is reset on each pass, so after the loop it holds a single full read.
        rows = 0;
        platform::odbc::ResultSet result = db.Query(sql);
        while (result.Next()) {
            for (size_t i = 0; i < kColumns.size(); ++i) benchmark::DoNotOptimize(result.GetAt(i));
            ++rows;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
    if (rows != kRows) state.SkipWithError("not every row was read");
}

BENCHMARK(BM_RecordsetIntoModel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareWrapperRead)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// A QCoreApplication exists for the whole run, which BENCHMARK_MAIN would not create.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
