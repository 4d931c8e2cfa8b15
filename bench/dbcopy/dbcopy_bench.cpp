// dbcopy moving a workshop's database from its SQLite file onto a MariaDB server, as an
// installer does when a second PC joins: 100,000 transactions (10,000 work orders, 1,000
// operators), the real program in a process of its own so that its peak resident memory
// (ru_maxrss) is its own. The same copy of a tenth of the rows gives the memory it must
// stay near: `failures` counts a run that failed, a target that does not hold every row,
// and a 100,000-row peak above 1.5 times the 10,000-row peak. The baseline is the same
// copy onto a second SQLite file (no server, no network protocol).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/storage/workshop_database.h"
#include "platform/odbc/connection.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/fixtures/mariadb_server/system_database.h"

namespace {

using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

// Runs dbcopy with its output dropped; the exit status, the wall time, the peak memory.
Run CopyWithProgram(const std::string& from, const std::string& to) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execl(VANTOR_DBCOPY, "dbcopy", "--from", from.c_str(), "--to", to.c_str(), "--replace",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    Run run;
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

long long Count(const std::string& connection, const char* table) {
    return std::stoll(platform::odbc::Connection(connection)
                          .QueryValue(std::string("SELECT COUNT(*) FROM ") + table));
}

bool serverUsed = false;

std::map<std::string, Run>& Results() {
    static std::map<std::string, Run> results;
    return results;
}

void Copy(benchmark::State& state, int transactions, bool server) {
    bench_db::WorkshopSize size;
    size.transactions = transactions;
    size.jobs = transactions / 10;
    size.users = transactions / 100;
    std::optional<bench_db::CWorkshop> workshop(size);
    serverUsed = serverUsed || server;
    int64_t failures = 0;
    Run run;
    for (auto _ : state) {
        state.PauseTiming();
        SystemDatabase target(server ? DbKind::MariaDb : DbKind::Sqlite,
                              {.dsn = "DbCopyBenchTarget"});
        state.ResumeTiming();
        run = CopyWithProgram(workshop->ConnectionText(), target.ConnectionText());
        state.SetIterationTime(run.seconds);
        state.PauseTiming();
        if (!run.ok || Count(target.ConnectionText(), "FluidTransactions") != transactions ||
            Count(target.ConnectionText(), "JobNumber") != size.jobs) {
            ++failures;
        }
        state.ResumeTiming();
    }
    const std::string name =
        std::string(server ? "MariaDB" : "SQLite") + " " + std::to_string(transactions);
    Results()[name] = run;
    state.counters["seconds"] = run.seconds;
    state.counters["peak_MB"] = run.peakMb;
    state.counters["rows_per_s"] = (transactions + size.jobs + size.users) / run.seconds;
    state.counters["failures"] = static_cast<double>(failures);
}

BENCHMARK_CAPTURE(Copy, ToMariaDb_10000, 10'000, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Copy, ToMariaDb_100000, 100'000, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Copy, ToSqlite_100000, 100'000, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server fixture stops its server at the end of a test run; this is none.
    if (serverUsed) vantor::testing::CMariaDbServer::Instance().~CMariaDbServer();
    auto& r = Results();
    const auto small = r.find("MariaDB 10000");
    const auto large = r.find("MariaDB 100000");
    const auto base = r.find("SQLite 100000");
    if (small != r.end() && large != r.end() && base != r.end()) {
        const double growth = large->second.peakMb / small->second.peakMb;
        std::printf(
            "dbcopy 100,000 transactions onto MariaDB: %.1f s, peak %.1f MB "
            "(10,000: %.1f s, %.1f MB; peak x%.2f, goal <= 1.5)\n",
            large->second.seconds, large->second.peakMb, small->second.seconds,
            small->second.peakMb, growth);
        std::printf("baseline onto SQLite: %.1f s, peak %.1f MB; time x%.2f of the baseline\n",
                    base->second.seconds, base->second.peakMb,
                    large->second.seconds / base->second.seconds);
        if (growth > 1.5 || !large->second.ok || !small->second.ok || !base->second.ok) {
            std::printf("FAILED\n");
            return 1;
        }
    }
    return 0;
}
