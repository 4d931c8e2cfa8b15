// One Transact round trip against a fake engine that answers at once: in
// process, over the Unix socket and over TLS on loopback. The ratio of each to
// the in-process call is printed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "engineclient/bus_frame.h"
#include "platform/com/class_registry.h"
#include "platform/com/rpc_settings.h"
#include "tests/fixtures/fake_engine/fake_engine.h"

using namespace platform;

namespace {

std::map<std::string, double> g_nsPerCall;

void RoundTrip(benchmark::State& st, uint32_t context) {
  char tmpl[] = "/tmp/vantor-bench-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  ::setenv("VANTOR_RUNDIR", dir.c_str(), 1);
  auto state = std::make_shared<fake::FakeEngineState>();
  auto factory = fake::MakeFakeEngine(state);
  RpcSettings s;
  ServerInfo server;
  if (context == CLSCTX_REMOTE_SERVER) {
    s.remoteAccess = true;
    s.remotePort = 0;
    s.keyFile = fake::WriteKeyFile(dir, "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  }
  SetRpcSettings(s);
  uint32_t cookie = 0;
  RegisterClassObject(CLSID_Engine, factory.Get(), context, &cookie);
  if (context == CLSCTX_REMOTE_SERVER) {
    s.remotePort = RemoteServerPort(cookie);
    SetRpcSettings(s);
    server.machine = "127.0.0.1";
  }
  {
    ComPtr<IClassFactory> f;
    ComPtr<IEngineLink> link;
    GetClassObject(CLSID_Engine, CLSCTX_SERVER, context == CLSCTX_REMOTE_SERVER ? &server : nullptr,
                   IClassFactory::kIID, f.ReceiveVoid());
    if (f) f->CreateInstance(nullptr, IEngineLink::kIID, link.ReceiveVoid());
    if (!link) {
      st.SkipWithError("no connection");
    } else {
      uint8_t frame[12];
      BuildRequest12(frame, fake::kFakeModule, 0x0802, 0x14, 0);
      uint8_t replyLength = 0;
      uint8_t reply[256];
      for (auto _ : st) {
        link->Transact(12, frame, &replyLength, reply);
        benchmark::DoNotOptimize(replyLength);
      }
    }
  }
  RevokeClassObject(cookie);
  FlushRpc();
  std::filesystem::remove_all(dir);
  st.counters["calls/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) g_nsPerCall[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK_CAPTURE(RoundTrip, InProcess, CLSCTX_INPROC_SERVER)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, UnixSocket, CLSCTX_LOCAL_SERVER)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, TlsLoopback, CLSCTX_REMOTE_SERVER)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double base = g_nsPerCall["RoundTrip/InProcess/real_time"];
  if (base > 0) {
    for (const auto& [name, ns] : g_nsPerCall) std::printf("%-40s %10.1f ns  x%.1f of in-process\n", name.c_str(), ns, ns / base);
  }
  benchmark::Shutdown();
  return 0;
}
