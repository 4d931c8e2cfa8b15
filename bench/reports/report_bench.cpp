// The largest reports over 1,000,000 transactions (one a minute, 100,000 work orders):
// the transaction list over a period holding every transaction (about 32,000 landscape
// pages) and the work-order report with "%" over the same period (100,000 groups), each
// laid out, spooled and painted onto a PDF by reportrender, in a process of its own so
// that its peak resident memory (VmHWM) is its own. Each also runs over a period holding
// 100,000 transactions: a report's memory must not grow with its rows, so `failures`
// counts a million-row peak above 1.5 times the 100,000-row peak (and any run that failed
// or laid out another number of rows). The baseline reads the same statement's rows
// through platform::odbc, every column as text, without layout.
//
// The same runs are made on a MariaDB server (a private one, as the tests start it) holding
// the same history, filled on the server from its sequence tables: their figures stand
// beside SQLite's, judged by the same rule.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/storage/workshop_database.h"
#include "manager/reports/command_executor.h"
#include "manager/reports/report_files.h"
#include "manager/reports/run_parameters.h"
#include "platform/odbc/odbc.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/test_files.h"

namespace {

using namespace manager::reports;

constexpr int kTransactions = 1'000'000;
constexpr int kWorkOrders = 100'000;

struct CReport {
    const char* name;
    bool jobPattern;  // the command takes a work-order pattern before the period
};
const CReport kReports[] = {{"OilByTransactionPeriodic", false}, {"OilByJobsPeriodic", true}};

// Periods of the workshop's history (transaction i at 2021-01-01 00:00 plus i minutes).
struct CSpan {
    int64_t rows;
    const char* firstDay;
    const char* lastDay;
    const char* start;
    const char* end;
};
const CSpan kSmall{100'000, "2021-01-01", "2021-03-11", "2021-01-01 00:00:00",
                   "2021-03-11 10:40:00"};
const CSpan kAll{kTransactions, "2021-01-01", "2022-12-31", "2021-01-01 00:00:00",
                 "2022-12-31 23:59:59"};

bench_db::CWorkshop& Workshop() {
    static bench_db::CWorkshop workshop(
        bench_db::WorkshopSize{.users = 1'000, .transactions = kTransactions, .jobs = kWorkOrders});
    return workshop;
}

// The workshop's history on a MariaDB server: the tanks, the work orders and one
// transaction a minute, as CWorkshop has them (operator u of 1,000 by a fixed mixing of i
// instead of its random draw; the reports read no operator table).
class CServerWorkshop {
public:
    CServerWorkshop() : db_(vantor::testing::DbKind::MariaDb) {
        const auto start = std::chrono::steady_clock::now();
        platform::odbc::Connection c = db_.Connect();
        for (int k = 1; k <= 8; ++k) {
            c.Execute(
                "INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, "
                "TankType, NumericUpdate, SolenoidDelay) VALUES (?, ?, ?, 1000000, 0, 100, "
                "2000000, '000', -1, 0)",
                {std::to_string(k), "Fluid " + std::to_string(k), "PART-" + std::to_string(k)});
        }
        c.Execute(
            "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) "
            "SELECT CONCAT('WO-', seq), '1', CONCAT('PART-', seq % 8 + 1), 100000, 0, 0 "
            "FROM seq_0_to_" + std::to_string(kWorkOrders - 1));
        const int perJob = kTransactions / kWorkOrders;
        c.Execute(
            "INSERT INTO FluidTransactions (TransactionNo, [Date], UserID, UserName, JobNo, "
            "LineNo, ReelNo, SphereNo, FluidNo, FluidName, FluidArtikelNumber, [Req Volume], "
            "[Disp Volume], StopCode, Preselect, Afterrun) "
            "SELECT seq, DATE_FORMAT(TIMESTAMP('2021-01-01') + INTERVAL seq MINUTE, "
            "'%Y-%m-%d %H:%i:%s'), seq * 7919 % 1000 + 1, CONCAT('Operator ', seq * 7919 % 1000 + 1), "
            "CONCAT('WO-', (seq - 1) DIV " + std::to_string(perJob) + "), '1', seq % 4 + 1, "
            "seq * 13 % 4 + 1, ((seq - 1) DIV " + std::to_string(perJob) + ") % 8 + 1, "
            "CONCAT('Fluid ', ((seq - 1) DIV " + std::to_string(perJob) + ") % 8 + 1), "
            "CONCAT('PART-', ((seq - 1) DIV " + std::to_string(perJob) + ") % 8 + 1), "
            "(seq * 37 % 1951 + 50) / 100, (seq * 37 % 1951 + 50) / 100, '0', '0', '0' "
            "FROM seq_1_to_" + std::to_string(kTransactions));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("server workshop: %d work orders, %d transactions filled in %.1f s\n",
                    kWorkOrders, kTransactions, seconds);
        std::fflush(stdout);
    }
    std::string ConnectionText() const { return db_.ConnectionText(); }

private:
    vantor::testing::SystemDatabase db_;
};

bool& ServerStarted() {
    static bool started = false;
    return started;
}

CServerWorkshop& ServerWorkshop() {
    ServerStarted() = true;
    static CServerWorkshop workshop;
    return workshop;
}

// Where a run reads: the SQLite file or the server.
enum class CEngine { Sqlite, MariaDb };
const char* EngineName(CEngine engine) {
    return engine == CEngine::Sqlite ? "SQLite" : "MariaDB";
}
std::string ConnectionOf(CEngine engine) {
    return engine == CEngine::Sqlite ? Workshop().ConnectionText()
                                     : ServerWorkshop().ConnectionText();
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<CParameterValue> Values(const CReport& report, const CSpan& period) {
    std::vector<CParameterValue> values;
    if (report.jobPattern) values.emplace_back(std::string("%"));
    values.emplace_back(std::string(period.start));
    values.emplace_back(std::string(period.end));
    return values;
}

// An installation's folders for the set-up: the language file beside the start folder.
class CProgramFolder {
public:
    CProgramFolder() {
        std::filesystem::create_directory(dir_.File("manager"));
        std::filesystem::copy_file(std::string(VANTOR_DIST_DIR) + "/lang.lan",
                                   dir_.File("lang.lan"));
    }
    std::string StartFolder() const { return dir_.File("manager"); }
    std::string File(const std::string& name) const { return dir_.File(name); }

private:
    support_test::TempDir dir_{"vantor-report-bench"};
};

struct CRunFigures {
    int64_t rows = -1;
    double pages = 0, layoutSeconds = 0, pdfSeconds = 0, spoolBytes = 0, peakKb = 0, pdfBytes = 0;
};

std::map<std::string, CRunFigures>& Runs() {
    static std::map<std::string, CRunFigures> runs;
    return runs;
}
std::map<std::string, double>& BaselineSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

double Field(const std::string& output, const std::string& name) {
    const size_t at = output.find(name + ": ");
    return at == std::string::npos ? -1
                                   : std::strtod(output.c_str() + at + name.size() + 2, nullptr);
}

// One rendering in a reportrender process; rows -1 when it failed.
CRunFigures Render(const CReport& report, const CSpan& period, CEngine engine,
                   std::string& output) {
    const CProgramFolder folder;
    const std::string pdf = folder.File("report.pdf");
    std::string command = std::string(VANTOR_REPORTRENDER) + " --figures --report " + report.name +
                          " --out " + Quoted(pdf) + " --connection " +
                          Quoted(ConnectionOf(engine)) + " --start-folder " +
                          Quoted(folder.StartFolder()) + " --period " + period.firstDay + " " +
                          period.lastDay + " --date 2023-01-02 --locale sv_SE --language English";
    if (report.jobPattern) command += " --value %";
    command += std::string(" --value ") + Quoted(period.start) + " --value " + Quoted(period.end);
    const auto result = vantor::testing::RunShell(command + " 2>&1");
    output = result.output;
    CRunFigures figures;
    if (result.status != 0) return figures;
    figures.rows = static_cast<int64_t>(Field(output, "rows"));
    figures.pages = Field(output, "pages");
    figures.layoutSeconds = Field(output, "layout seconds");
    figures.pdfSeconds = Field(output, "pdf seconds");
    figures.spoolBytes = Field(output, "spool bytes");
    figures.peakKb = Field(output, "peak resident kB");
    std::error_code ec;
    figures.pdfBytes = static_cast<double>(std::filesystem::file_size(pdf, ec));
    return figures;
}

std::string Key(const CReport& report, const CSpan& period, CEngine engine) {
    return std::string(report.name) + "/" + std::to_string(period.rows) +
           (engine == CEngine::Sqlite ? "" : "/MariaDB");
}

void BM_Report(benchmark::State& state, CReport report, CSpan period, CEngine engine) {
    ConnectionOf(engine);  // the database is made before the run
    CRunFigures figures;
    std::string output;
    for (auto _ : state) figures = Render(report, period, engine, output);
    int64_t failures = 0;
    if (figures.rows != period.rows) {
        ++failures;
        std::fprintf(stderr, "%s: %lld rows instead of %lld\n%s\n",
                     Key(report, period, engine).c_str(),
                     static_cast<long long>(figures.rows), static_cast<long long>(period.rows),
                     output.c_str());
    }
    Runs()[Key(report, period, engine)] = figures;
    if (period.rows == kAll.rows) {
        const auto small = Runs().find(Key(report, kSmall, engine));
        if (small == Runs().end() || figures.peakKb > 1.5 * small->second.peakKb) ++failures;
    }
    state.counters["rows"] = static_cast<double>(figures.rows);
    state.counters["pages"] = figures.pages;
    state.counters["layout_s"] = figures.layoutSeconds;
    state.counters["pdf_s"] = figures.pdfSeconds;
    state.counters["spool_MB"] = figures.spoolBytes / 1e6;
    state.counters["pdf_MB"] = figures.pdfBytes / 1e6;
    state.counters["peak_MB"] = figures.peakKb / 1e3;
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_BareRead(benchmark::State& state, CReport report, CEngine engine) {
    const CReportFiles files = CReportFiles::BuiltIn();
    const CReportCommand& command = files.Command(files.Layout(report.name).command);
    const std::string sql = CCommandExecutor(command).RunText(engine == CEngine::Sqlite);
    const platform::odbc::Params values = BindRunValues(command, Values(report, kAll));
    platform::odbc::Connection db(ConnectionOf(engine));
    int64_t rows = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rows = 0;
        platform::odbc::ResultSet result = db.Query(sql, values);
        const size_t columns = result.ColumnNames().size();
        while (result.Next()) {
            for (size_t i = 0; i < columns; ++i) benchmark::DoNotOptimize(result.GetAt(i));
            ++rows;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    BaselineSeconds()[std::string(report.name) + EngineName(engine)] = seconds;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["failures"] = rows == kAll.rows ? 0 : 1;
}

void PrintSummary() {
    std::printf("\n%-26s %-7s %9s %7s %9s %9s %9s %9s %9s\n", "", "", "rows", "pages", "layout s",
                "pdf s", "spool MB", "peak MB", "bare s");
    for (const CEngine engine : {CEngine::Sqlite, CEngine::MariaDb}) {
        for (const CReport& report : kReports) {
            for (const CSpan* period : {&kSmall, &kAll}) {
                const auto it = Runs().find(Key(report, *period, engine));
                if (it == Runs().end()) continue;
                const CRunFigures& f = it->second;
                std::printf("%-26s %-7s %9lld %7.0f %9.1f %9.1f %9.1f %9.1f", report.name,
                            EngineName(engine), static_cast<long long>(f.rows), f.pages,
                            f.layoutSeconds, f.pdfSeconds, f.spoolBytes / 1e6, f.peakKb / 1e3);
                const auto bare =
                    BaselineSeconds().find(std::string(report.name) + EngineName(engine));
                if (period == &kAll && bare != BaselineSeconds().end() && bare->second > 0) {
                    std::printf(" %9.1f  layout x%.1f, layout + pdf x%.1f of the bare read",
                                bare->second, f.layoutSeconds / bare->second,
                                (f.layoutSeconds + f.pdfSeconds) / bare->second);
                }
                std::printf("\n");
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    for (const CEngine engine : {CEngine::Sqlite, CEngine::MariaDb}) {
        const std::string suffix = engine == CEngine::Sqlite ? "" : "/MariaDB";
        for (const CReport& report : kReports) {
            benchmark::RegisterBenchmark(("BM_BareRead/" + std::string(report.name) + suffix).c_str(),
                                         BM_BareRead, report, engine)
                ->Unit(benchmark::kSecond)
                ->Iterations(1);
            for (const CSpan* period : {&kSmall, &kAll}) {
                benchmark::RegisterBenchmark(("BM_Report/" + Key(report, *period, engine)).c_str(),
                                             BM_Report, report, *period, engine)
                    ->Unit(benchmark::kSecond)
                    ->UseRealTime()
                    ->Iterations(1);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    // The tests stop their server from gtest's teardown, which a benchmark never runs: the
    // fixture's own stop, so that no server outlives the program.
    if (ServerStarted()) vantor::testing::CMariaDbServer::Instance().~CMariaDbServer();
    return 0;
}
