// Operator validation with 10,000 operators and a million transactions: a
// module's PIN request (24 bytes to 0x2999, selector 0x0890, command 0x0B,
// the PIN blank-padded to 16 characters) to the 8-byte reply it receives,
// through the service's frame callback and the handlers the service runs
// with, in this process. That is the recognition of the frame, the database
// connection the check opens for itself, the bound PIN query, the rights, the
// log lines a default log writes, and the reply with its checksum.
//
// Not included: the bus. At 19200 baud a byte takes 10 / 19200 s = 0.52 ms,
// so the request and the reply alone (24 + 8 bytes) take 16.7 ms on the line,
// whatever the PC does, plus a sync byte (0.52 ms) for each bus allocation;
// nor the engine's hand-over of the frame from its receive thread.
//
// Against: the same query ("SELECT Rights,EmployeNumber FROM User WHERE
// Pin=?") prepared once on an open sqlite3 connection, bound and stepped per
// PIN. Because the service opens a connection per check, the same query on a
// connection opened and closed per PIN is printed too.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/storage/workshop_database.h"
#include "engineclient/bus_frame.h"
#include "services/database/service_bus_callback.h"
#include "tests/services/database/hubro_test_support.h"

namespace {

constexpr int kWarmUp = 20;
constexpr uint8_t kUserValidation = 0x0B;
constexpr char kUserQuery[] = "SELECT Rights,EmployeNumber FROM User WHERE Pin=?;";

// Operators in a fixed random order, so that every run asks the same PINs.
class OperatorPicker {
public:
    explicit OperatorPicker(int users) : any_(0, users - 1) {}
    int Next() { return any_(random_); }

private:
    std::mt19937 random_{11};
    std::uniform_int_distribution<int> any_;
};

// What the reply to operator `i` must say: employee number i + 1, rights A to D.
uint32_t Expected(int i) {
    return static_cast<uint32_t>(i + 1) | 0x0Fu << 16;
}

void BM_ServiceValidatesPin(benchmark::State& state) {
    bench_db::CWorkshop& w = bench_db::TheWorkshop();
    auto service = std::make_unique<bench_db::CServiceUnderTest>(w);
    OperatorPicker pick(w.Size().users);
    uint8_t reply[kReplyBufferSize];
    auto frameFor = [](int i) {
        return hubro_test::ValidationFrame(kUserValidation, hubro_test::Field(bench_db::CWorkshop::Pin(i)));
    };
    for (int i = 0; i < kWarmUp; ++i) hubro::ServiceBusCallback(service->CallbackContext(), frameFor(pick.Next()).data(), reply);

    struct Request {
        int user;
        std::vector<uint8_t> frame;
    };
    const int64_t failures = bench_db::TimeEach(
        state, "service handler",
        [&] {
            std::memset(reply, 0, sizeof reply);
            const int i = pick.Next();
            return Request{i, frameFor(i)};
        },
        [&](const Request& r) { hubro::ServiceBusCallback(service->CallbackContext(), r.frame.data(), reply); },
        [&](const Request& r) {
            const hubro::ValidationReply expected = hubro::MakeValidationReply(Expected(r.user));
            return std::memcmp(reply, expected.data(), expected.size()) == 0;
        });
    service.reset();
    state.counters["failures"] = static_cast<double>(failures);
}

// The query on `st`; true when it finds operator `i` with rights.
bool LookUp(sqlite3_stmt* st, int i) {
    const std::string pin = bench_db::CWorkshop::Pin(i);
    sqlite3_bind_text(st, 1, pin.data(), static_cast<int>(pin.size()), SQLITE_TRANSIENT);
    bool found = false;
    if (sqlite3_step(st) == SQLITE_ROW) {
        const auto* rights = sqlite3_column_text(st, 0);
        const auto* number = sqlite3_column_text(st, 1);
        found = rights && number && std::stoi(reinterpret_cast<const char*>(number)) == i + 1;
    }
    sqlite3_reset(st);
    return found;
}

// The direct look-ups: `lookUp(i)` finds operator i or says it did not.
template <class LookUpFn>
void DirectLookUps(benchmark::State& state, const char* name, LookUpFn lookUp) {
    OperatorPicker pick(bench_db::TheWorkshop().Size().users);
    for (int i = 0; i < kWarmUp; ++i) lookUp(pick.Next());
    bool found = false;
    const int64_t failures = bench_db::TimeEach(
        state, name, [&] { return pick.Next(); }, [&](int i) { found = lookUp(i); },
        [&](int) { return found; });
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_DirectPrepared(benchmark::State& state) {
    bench_db::SqliteHandle db(bench_db::TheWorkshop().OpenDirect());
    bench_db::StatementHandle st = bench_db::Prepare(db.get(), kUserQuery);
    DirectLookUps(state, "direct prepared", [&](int i) { return LookUp(st.get(), i); });
}

void BM_DirectOpenPerLookup(benchmark::State& state) {
    DirectLookUps(state, "direct open per lookup", [](int i) {
        bench_db::SqliteHandle db(bench_db::TheWorkshop().OpenDirect());
        bench_db::StatementHandle st = bench_db::Prepare(db.get(), kUserQuery);
        return LookUp(st.get(), i);
    });
}

}  // namespace

BENCHMARK(BM_ServiceValidatesPin)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectPrepared)->Iterations(200000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectOpenPerLookup)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bench_db::PrintRatios("direct prepared");
    benchmark::Shutdown();
    return 0;
}
