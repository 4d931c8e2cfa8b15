// Transaction storage at a million rows: one 63-byte transaction record from
// the frame to its acknowledgement, through the service's frame callback and
// the handlers the service runs with (numbering, operator and fluid look-ups,
// stock update, work-order booking, the row with its sphere number, the trim
// and the total, in one database transaction on a connection of its own),
// against a bare single-row INSERT of the same columns through sqlite3.
//
// The work order and the trim are switched on ([ForwardTransaction]
// UpdateJobTable=1, FIFO = the row count, so each record also deletes the
// oldest row and the table stays at a million). Not included: the bus (the
// record is 63 bytes and its acknowledgement 4: (63 + 4) x 0.52 ms = 35 ms at
// 19200 baud, sync bytes aside), and what follows a stored record: receipts,
// dealer-system drivers and the script server hand-over only log here.
//
// Each call is timed alone; median and p99 are printed, and the ratio of each
// to the bare insert.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "bench/storage/workshop_database.h"
#include "engineclient/bus_frame.h"
#include "services/database/service_bus_callback.h"
#include "tests/services/database/transaction_test_support.h"

namespace {

constexpr int kWarmUp = 20;

// The record a module sends when work order `n` has had fluid from its tank.
std::vector<uint8_t> RecordFrame(int n, int user, int tank) {
    hubro_test::RecordBuilder b;
    b.Job(bench_db::CWorkshop::Job(n));
    b.user = static_cast<uint16_t>(user);
    b.tank = static_cast<uint8_t>(tank);
    b.dispensedBcd = 0x0250;  // 2.50
    b.requestedBcd = 0x0250;
    const std::vector<uint8_t> record = b.Build();
    std::vector<uint8_t> frame(kReplyBufferSize, 0);
    frame[0] = 0x29;
    frame[1] = 0x99;
    frame[2] = 0x3F;
    frame[3] = FRAME_TRANSACTION;
    std::memcpy(frame.data() + 4, record.data(), record.size());
    SetFrameChecksum(frame.data());
    return frame;
}

long long QueryNumber(sqlite3* db, const char* sql) {
    bench_db::StatementHandle st = bench_db::Prepare(db, sql);
    return sqlite3_step(st.get()) == SQLITE_ROW ? sqlite3_column_int64(st.get(), 0) : -1;
}

// The stock of every tank, plus what the work orders have booked.
double StockAndBooked(sqlite3* db) {
    bench_db::StatementHandle st = bench_db::Prepare(db,
        "SELECT (SELECT Sum(Stock) FROM Fluid) - (SELECT Sum(DispVol) FROM JobNumber)");
    return sqlite3_step(st.get()) == SQLITE_ROW ? sqlite3_column_double(st.get(), 0) : 0;
}

void BM_ServiceStoresTransaction(benchmark::State& state) {
    bench_db::CWorkshop& w = bench_db::TheWorkshop();
    auto service = std::make_unique<bench_db::CServiceUnderTest>(w);
    bench_db::SqliteHandle direct(w.OpenDirect());

    std::mt19937 random(7);
    std::uniform_int_distribution<int> anyJob(0, w.Size().jobs - 1);
    std::uniform_int_distribution<int> anyUser(1, w.Size().users);
    auto next = [&] {
        const int n = anyJob(random);
        return RecordFrame(n, anyUser(random), w.TankOfJob(n));
    };
    uint8_t reply[kReplyBufferSize];
    const double stockBefore = StockAndBooked(direct.get());
    for (int i = 0; i < kWarmUp; ++i) hubro::ServiceBusCallback(service->CallbackContext(), next().data(), reply);
    const long long before = QueryNumber(direct.get(), "SELECT Max(TransactionNo) FROM FluidTransactions");

    int64_t failures = bench_db::TimeEach(
        state, "service handler",
        [&] {
            std::memset(reply, 0, sizeof reply);
            return next();
        },
        [&](const std::vector<uint8_t>& frame) {
            hubro::ServiceBusCallback(service->CallbackContext(), frame.data(), reply);
        },
        [&](const std::vector<uint8_t>&) {
            return std::memcmp(reply, hubro::kTransactionAck.data(), hubro::kTransactionAck.size()) == 0;
        });
    service.reset();

    // Every record is a row, the trim kept the table at its size, and each
    // took its 2.50 from a tank's stock and booked it on its work order.
    const long long stored =
        QueryNumber(direct.get(), "SELECT Max(TransactionNo) FROM FluidTransactions") - before;
    const long long rows = QueryNumber(direct.get(), "SELECT COUNT(*) FROM FluidTransactions");
    if (stored != static_cast<long long>(state.iterations())) ++failures;
    const double moved = stockBefore - StockAndBooked(direct.get());
    const double expected = 2 * 2.5 * static_cast<double>(state.iterations() + kWarmUp);
    if (std::abs(moved - expected) > 0.01) ++failures;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_DirectInsert(benchmark::State& state) {
    bench_db::CWorkshop& w = bench_db::TheWorkshop();
    bench_db::SqliteHandle db(w.OpenDirect());
    const long long before = QueryNumber(db.get(), "SELECT Max(TransactionNo) FROM FluidTransactions");
    // The columns the service's row has, bound; each insert commits on its own.
    bench_db::StatementHandle insert = bench_db::Prepare(db.get(),
        "INSERT INTO FluidTransactions ([Date],[UserID],[UserName],[JobNo],[LineNo],[ReelNo],[FluidNo],"
        "[FluidName],[FluidArtikelNumber],[Req Volume],[Disp Volume],[StopCode],[Preselect],[Afterrun]) "
        "VALUES (?,?,?,?,'1','1',?,?,?,2.5,2.5,'0','0','0')");
    std::mt19937 random(7);
    std::uniform_int_distribution<int> anyJob(0, w.Size().jobs - 1);
    std::uniform_int_distribution<int> anyUser(1, w.Size().users);
    // The values of one row, made untimed; binding and stepping are timed.
    using Values = std::array<std::string, 7>;
    auto values = [&] {
        const int n = anyJob(random);
        const std::string user = std::to_string(anyUser(random));
        const std::string tank = std::to_string(w.TankOfJob(n));
        return Values{"2026-12-12 12:00:00", user, "Operator " + user, bench_db::CWorkshop::Job(n),
                      tank, "Fluid " + tank, "PART-" + tank};
    };
    auto insertRow = [&](const Values& v) {
        for (size_t i = 0; i < v.size(); ++i)
            sqlite3_bind_text(insert.get(), static_cast<int>(i + 1), v[i].data(), static_cast<int>(v[i].size()),
                              SQLITE_TRANSIENT);
        const bool done = sqlite3_step(insert.get()) == SQLITE_DONE;
        sqlite3_reset(insert.get());
        return done;
    };
    for (int i = 0; i < kWarmUp; ++i) insertRow(values());

    bool inserted = false;
    const int64_t wrong = bench_db::TimeEach(
        state, "bare insert", values, [&](const Values& v) { inserted = insertRow(v); },
        [&](const Values&) { return inserted; });
    // The rows go again: the table is as the service found it.
    const std::string cleanUp = "DELETE FROM FluidTransactions WHERE TransactionNo>" + std::to_string(before);
    bench_db::Exec(db.get(), cleanUp.c_str());
    state.counters["failures"] = static_cast<double>(wrong);
}

}  // namespace

BENCHMARK(BM_ServiceStoresTransaction)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectInsert)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bench_db::PrintRatios("bare insert");
    benchmark::Shutdown();
    return 0;
}
