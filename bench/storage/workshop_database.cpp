/*
 * Builds a SQLite workshop database for the storage benchmarks, opens connections to it, and
 * prints their latency figures. The CWorkshop constructor writes an ini that names the log,
 * switches on work-order updates and sets the FIFO trim, then fills tanks, operators, work orders
 * and a transaction history in one database transaction. TheWorkshop creates that database on its
 * first call, and every benchmark in the process shares it. CServiceUnderTest reads the same ini
 * to set up the log and the transaction handlers over that database. LatencySamples and Results
 * hold the timed figures that PrintRatios sets against a named base.
 */
#include "bench/storage/workshop_database.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>

#include "services/database/transaction/transaction_service.h"
#include "services/database/validation/validation_handlers.h"
#include "support/log_writer.h"

namespace bench_db {

namespace {

// Where the history starts: one dispense a minute from here on.
constexpr time_t kHistoryStart = 1'609'459'200;  // 2021-01-01 00:00:00 UTC

// Formats t as UTC in the 19-character "%Y-%m-%d %H:%M:%S" form, which fits the 32-byte buffer.
std::string Stamp(time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// SQLITE_DONE and SQLITE_ROW count as success as well as SQLITE_OK, so one check serves prepare,
// exec and step; any other code throws with the label or SQL text and the connection's last
// message.
void Check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as "Fluid " + k can be bound
// and destroyed before the step.
void BindText(sqlite3_stmt* st, int index, const std::string& text) {
    sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The reset after each step lets the fill loops bind and step the same prepared insert again on
// the next row.
void StepDone(sqlite3* db, sqlite3_stmt* st, const char* what) {
    Check(db, sqlite3_step(st), what);
    sqlite3_reset(st);
}

// The file is truncated on every write, and a failed flush throws rather than leaving the service
// with a partial ini.
std::string WriteIni(const std::string& run, int fifo) {
    const std::string ini = run + "/Hubro.ini";
    std::ofstream out(ini, std::ios::trunc);
    // The log as a service has it by default: a file, no optional categories.
    out << "[Log]\nFileName=" << run << "/Hubro.log\n"
        << "[ForwardTransaction]\nUpdateJobTable=1\nFIFO=" << fifo << "\nSpoolFolder=" << run << "\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + ini);
    return ini;
}

}  // namespace

CWorkshop::CWorkshop(WorkshopSize size)
    : size_(size), ini_(WriteIni(run_, size.transactions)), db_() {
    // Nothing this process starts looks for an engine of this machine.
    ::setenv("VANTOR_RUNDIR", run_.c_str(), 1);
    // The fill is timed with a steady clock and reported once; the flush makes the line appear
    // before any benchmark output.
    const auto start = std::chrono::steady_clock::now();
    Fill();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("workshop database: %d operators, %d work orders, %d transactions filled in %.1f s\n",
                size_.users, size_.jobs, size_.transactions, seconds);
    std::fflush(stdout);
}

CWorkshop::~CWorkshop() = default;

// As a function-local static, the database is filled once, on the first call, and shared by both
// benchmarks: the rows the service stores stay, and the bare insert deletes its own.
CWorkshop& TheWorkshop() {
    static CWorkshop workshop;
    return workshop;
}

// The comma operator runs LogInitFromIni before ReadHubroSettings, so the log is set up from the
// ini before the settings are read; the validation handlers are built first and handed to the
// transaction handlers.
CServiceUnderTest::CServiceUnderTest(const CWorkshop& workshop)
    : settings_((support::LogInitFromIni(workshop.IniFile().c_str()),
                 hubro::ReadHubroSettings(workshop.IniFile()))),
      context_{settings_, workshop.ConnectionText(), workshop.IniFile()},
      handlers_(hubro::MakeTransactionHandlers(context_, hubro::MakeValidationHandlers(context_))) {}

// The handlers are stopped before the log is flushed.
CServiceUnderTest::~CServiceUnderTest() {
    handlers_->Stop();
    support::LogFlushAsync();
}

// Worked values: i=0 gives 100000, i=1 gives 107919, and i=200 gives 100000 + 1583800 % 900000 =
// 783800.
std::string CWorkshop::Pin(int i) {
    // Six digits, different for every i below 900,000 (7919 and 900,000 share no factor).
    return std::to_string(100'000 + (static_cast<long long>(i) * 7919) % 900'000);
}

// The database is opened read-write without SQLITE_OPEN_CREATE, so the file must already exist; a
// handle that was partly opened is closed before the throw, and a null handle means SQLite had no
// memory for it.
sqlite3* CWorkshop::OpenDirect() const {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(db_.DatabaseFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        throw std::runtime_error("open " + db_.DatabaseFile() + ": " + message);
    }
    // The busy timeout lets this connection wait for locks held by the service's own connection
    // instead of failing at once.
    sqlite3_busy_timeout(db, vantor::testing::kDefaultLockTimeoutMs);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return db;
}

StatementHandle Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    Check(db, sqlite3_prepare_v2(db, sql, -1, &st, nullptr), sql);
    return StatementHandle(st);
}

void Exec(sqlite3* db, const char* sql) {
    Check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

// Rows go in as tanks, then operators, then work orders, then history, all inside one
// BEGIN/COMMIT.
void CWorkshop::Fill() {
    SqliteHandle db(OpenDirect());
    sqlite3* h = db.get();
    // A lost fill is made again: no sync while filling.
    Exec(h, "PRAGMA synchronous=OFF");
    Exec(h, "BEGIN");

    StatementHandle tank = Prepare(h,
        "INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, TankType, "
        "NumericUpdate, SolenoidDelay) VALUES (?, ?, ?, 1000000, 0, 100, 2000000, '000', -1, 0)");
    for (int k = 1; k <= size_.tanks; ++k) {
        BindText(tank.get(), 1, std::to_string(k));
        BindText(tank.get(), 2, "Fluid " + std::to_string(k));
        BindText(tank.get(), 3, "PART-" + std::to_string(k));
        StepDone(h, tank.get(), "Fluid");
    }

    StatementHandle user = Prepare(h,
        "INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx) VALUES (?, ?, ?, 'ABCD', '')");
    for (int i = 0; i < size_.users; ++i) {
        BindText(user.get(), 1, "Operator " + std::to_string(i + 1));
        BindText(user.get(), 2, Pin(i));
        BindText(user.get(), 3, std::to_string(i + 1));
        StepDone(h, user.get(), "User");
    }

    StatementHandle job = Prepare(h,
        "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) VALUES (?, '1', ?, 100000, 0, 0)");
    for (int n = 0; n < size_.jobs; ++n) {
        BindText(job.get(), 1, Job(n));
        BindText(job.get(), 2, "PART-" + std::to_string(TankOfJob(n)));
        StepDone(h, job.get(), "JobNumber");
    }

    StatementHandle row = Prepare(h,
        "INSERT INTO FluidTransactions (TransactionNo, Date, UserID, UserName, JobNo, LineNo, ReelNo, SphereNo, "
        "FluidNo, FluidName, FluidArtikelNumber, [Req Volume], [Disp Volume], StopCode, Preselect, Afterrun) "
        "VALUES (?, ?, ?, ?, ?, '1', ?, ?, ?, ?, ?, ?, ?, '0', '0', '0')");
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> anyUser(1, size_.users);
    std::uniform_int_distribution<int> anyReel(1, 4);
    std::uniform_int_distribution<int> anyCentilitres(50, 2000);
    // Example: 1000 transactions over 300 work orders gives perJob 3, so rows 1-3 go to work order
    // 0, and row 1000 ((999)/3 = 333) is clamped to the last work order, 299.
    const int perJob = std::max(1, size_.transactions / std::max(1, size_.jobs));
    for (int i = 1; i <= size_.transactions; ++i) {
        const int n = std::min((i - 1) / perJob, size_.jobs - 1);
        const int k = TankOfJob(n);
        const int u = anyUser(random);
        const double requested = anyCentilitres(random) / 100.0;
        sqlite3_stmt* st = row.get();
        sqlite3_bind_int(st, 1, i);
        // Each row is stamped one minute after the one before it.
        BindText(st, 2, Stamp(kHistoryStart + static_cast<time_t>(i) * 60));
        BindText(st, 3, std::to_string(u));
        BindText(st, 4, "Operator " + std::to_string(u));
        BindText(st, 5, Job(n));
        // ReelNo and SphereNo are each drawn from 1 to 4; the requested and dispensed volumes are
        // equal, from 0.50 to 20.00.
        BindText(st, 6, std::to_string(anyReel(random)));
        BindText(st, 7, std::to_string(anyReel(random)));
        BindText(st, 8, std::to_string(k));
        BindText(st, 9, "Fluid " + std::to_string(k));
        BindText(st, 10, "PART-" + std::to_string(k));
        sqlite3_bind_double(st, 11, requested);
        sqlite3_bind_double(st, 12, requested);
        StepDone(h, st, "FluidTransactions");
    }
    Exec(h, "COMMIT");
    // The WAL holds the whole fill: fold it into the file so that the first
    // measured statements do not pay for it.
    Exec(h, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// Nearest-rank percentile: for 2000 samples and 0.99, rank is ceil(1980) = 1980 and index 1979;
// nth_element reorders the samples only far enough to put that element in place, and no samples
// gives 0.
double LatencySamples::Percentile(double fraction) const {
    if (us_.empty()) return 0;
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(us_.size())));
    const size_t index = std::min(us_.size() - 1, rank == 0 ? 0 : rank - 1);
    std::nth_element(us_.begin(), us_.begin() + static_cast<std::ptrdiff_t>(index), us_.end());
    return us_[index];
}

// A function-local static map keyed by benchmark label, so it exists before the first benchmark
// stores into it.
std::map<std::string, Figures>& Results() {
    static std::map<std::string, Figures> results;
    return results;
}

void PrintRatios(const std::string& base) {
    const auto it = Results().find(base);
    // With no base entry, or a zero median or p99, nothing is printed, which avoids dividing by
    // zero.
    if (it == Results().end() || it->second.p50 <= 0 || it->second.p99 <= 0) return;
    const Figures& b = it->second;
    std::printf("\n%-34s %12s %12s\n", "", "median", "p99");
    // Rows come out in the map's key order; the base row is printed without a ratio.
    for (const auto& [name, f] : Results()) {
        std::printf("%-34s %9.1f us %9.1f us", name.c_str(), f.p50, f.p99);
        if (name != base) std::printf("   x%.1f / x%.1f of %s", f.p50 / b.p50, f.p99 / b.p99, base.c_str());
        std::printf("\n");
    }
}

}  // namespace bench_db
