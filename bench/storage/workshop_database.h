#pragma once
// The database benchmarks' workshop: a temporary system database (the schema
// through ODBC, as the service's data source sees it) filled straight through
// sqlite3 in one transaction with a busy workshop's history, the service's INI
// file and run folder, and the latency figures the programs print.
//
// Shared by bench/validation and bench/storage: both measure the database
// service against the same lookup or insert done directly with sqlite3.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/database/hubro_settings.h"
#include "services/database/request_handlers.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"

namespace bench_db {

struct WorkshopSize {
    int users = 10'000;
    int transactions = 1'000'000;
    int jobs = 100'000;  // work orders, one line each; ten transactions a work order
    int tanks = 8;       // tank k holds part "PART-k"
};

class CWorkshop {
public:
    // Builds and fills the database; prints how long the filling took.
    explicit CWorkshop(WorkshopSize size = {});
    ~CWorkshop();
    CWorkshop(const CWorkshop&) = delete;
    CWorkshop& operator=(const CWorkshop&) = delete;

    const WorkshopSize& Size() const { return size_; }
    std::string ConnectionText() const { return db_.ConnectionText(); }
    const std::string& DatabaseFile() const { return db_.DatabaseFile(); }
    // The service's INI file: [ForwardTransaction] UpdateJobTable=1 and a
    // FIFO of `transactions`, the spool and the log in the run folder.
    const std::string& IniFile() const { return ini_; }
    const std::string& RunFolder() const { return run_; }

    // Operator `i` (0-based) has employee number i + 1 and this PIN.
    static std::string Pin(int i);
    static std::string Job(int n) { return "WO-" + std::to_string(n); }
    // The tank (1-based) whose part work order `n` books.
    int TankOfJob(int n) const { return n % size_.tanks + 1; }

    // A direct sqlite3 connection with the data source's own settings
    // (synchronous NORMAL, the lock timeout).
    sqlite3* OpenDirect() const;

private:
    void Fill();

    WorkshopSize size_;
    support_test::TempDir runFolder_{"vantor-bench-db"};
    const std::string run_ = runFolder_.Path();
    std::string ini_;
    vantor::testing::TempDatabase db_;
};

// The one workshop of this program run, built at its first use.
CWorkshop& TheWorkshop();

// The handlers the service runs with on the workshop's database (validation
// checks, transaction storage with its replay worker), its log opened as the
// service opens it; what follows a stored transaction only logs. Stopped and
// the log flushed when it goes.
class CServiceUnderTest {
public:
    explicit CServiceUnderTest(const CWorkshop& workshop);
    ~CServiceUnderTest();
    CServiceUnderTest(const CServiceUnderTest&) = delete;
    CServiceUnderTest& operator=(const CServiceUnderTest&) = delete;

    // The context the engine's frame callback gets.
    void* CallbackContext() { return handlers_.get(); }

private:
    hubro::CHubroSettings settings_;
    hubro::CServiceContext context_;
    std::unique_ptr<hubro::IRequestHandlers> handlers_;
};

inline double Microseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Closes a direct connection when it goes.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
struct StatementFinalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;
// Prepares or throws std::runtime_error with sqlite's message.
StatementHandle Prepare(sqlite3* db, const char* sql);
// Runs statements without results or throws.
void Exec(sqlite3* db, const char* sql);

// Per-call latencies of one benchmark, in microseconds.
class LatencySamples {
public:
    void Reserve(size_t n) { us_.reserve(n); }
    void Add(double us) { us_.push_back(us); }
    // The value below which `fraction` of the calls stay (nearest rank).
    double Percentile(double fraction) const;
    size_t Count() const { return us_.size(); }

private:
    mutable std::vector<double> us_;
};

// The figures each benchmark leaves for the lines printed at the end.
struct Figures {
    double p50 = 0;
    double p99 = 0;
};
std::map<std::string, Figures>& Results();
// Records the samples' median and p99 under `name` and as the benchmark's
// counters "p50_us" and "p99_us".
template <class State>
void Record(State& state, const std::string& name, const LatencySamples& samples) {
    Figures f{samples.Percentile(0.50), samples.Percentile(0.99)};
    Results()[name] = f;
    state.counters["p50_us"] = f.p50;
    state.counters["p99_us"] = f.p99;
}
// Runs the benchmark's iterations: `setup()` makes each one's input untimed,
// `timed(input)` alone is timed, `check(input)` says afterwards whether the
// answer was right. Records median and p99 under `name`; returns the number of
// wrong answers.
template <class State, class Setup, class Timed, class Check>
int64_t TimeEach(State& state, const std::string& name, Setup setup, Timed timed, Check check) {
    LatencySamples samples;
    samples.Reserve(static_cast<size_t>(state.max_iterations));
    int64_t failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto input = setup();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        timed(input);
        samples.Add(Microseconds(std::chrono::steady_clock::now() - start));
        if (!check(input)) ++failures;
    }
    Record(state, name, samples);
    return failures;
}

// "<name>  median .. us  p99 .. us  x.. / x.. of <base>" for every recorded
// benchmark but the base.
void PrintRatios(const std::string& base);

}  // namespace bench_db
