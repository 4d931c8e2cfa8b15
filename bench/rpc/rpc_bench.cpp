// One Transact round trip against a fake engine that answers at once: in
// process, over the Unix socket and over TLS on loopback. Two baselines are
// measured in the same run: the call in process, and the raw Unix-socket round
// trip of the same bytes (the request and the reply a Transact puts on the
// wire) between two threads, so the RPC's own cost reads as a ratio to the
// socket's. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "engineclient/bus_frame.h"
#include "platform/com/class_registry.h"
#include "platform/com/rpc_settings.h"
#include "platform/com/rpc_transport.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/fixtures/test_files.h"

using namespace platform;

namespace {

// What a Transact of a 12-byte frame puts on the wire. The request: length,
// type, call id, object id, interface id, method, then the arguments (length
// byte; the frame as present, count and bytes; the reply length as present and
// value; the reply buffer as present). The reply: length, type, call id,
// result, the reply length and the 256-byte reply buffer.
constexpr size_t kRequestBytes = 4 + 1 + 4 + 8 + 16 + 2 + 1 + (1 + 4 + 12) + 2 + 1;
constexpr size_t kReplyBytes = 4 + 1 + 4 + 4 + 1 + 256;

std::map<std::string, double> g_nsPerCall;

void RoundTrip(benchmark::State& st, uint32_t context) {
  support_test::TempDir temp("vantor-bench");
  const std::string dir = temp.Path();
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
  st.counters["calls/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}

// The same bytes through the RPC's own descriptor transport on a Unix socket
// pair: one thread writes the request and reads the reply, the other reads the
// request and writes the reply.
void RawUnixSocket(benchmark::State& st) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    st.SkipWithError("no socket pair");
    return;
  }
  auto client = rpc::MakeFdTransport(sv[0], "client");
  auto peer = rpc::MakeFdTransport(sv[1], "server");
  std::thread answering([&peer] {
    uint8_t request[kRequestBytes];
    uint8_t reply[kReplyBytes] = {};
    while (rpc::ReadExact(*peer, request, sizeof request, kInfinite) && peer->WriteAll(reply, sizeof reply, kInfinite)) {
    }
  });
  uint8_t request[kRequestBytes] = {};
  uint8_t reply[kReplyBytes];
  for (auto _ : st) {
    client->WriteAll(request, sizeof request, kInfinite);
    rpc::ReadExact(*client, reply, sizeof reply, kInfinite);
    benchmark::DoNotOptimize(reply[0]);
  }
  client->Shutdown();
  answering.join();
  st.counters["round trips/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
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
BENCHMARK(RawUnixSocket)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double inProcess = g_nsPerCall["RoundTrip/InProcess/real_time"];
  const double raw = g_nsPerCall["RawUnixSocket/real_time"];
  std::printf("\nbytes per round trip: request %zu, reply %zu\n", kRequestBytes, kReplyBytes);
  for (const auto& [name, ns] : g_nsPerCall) {
    std::printf("%-36s %10.1f ns", name.c_str(), ns);
    if (inProcess > 0) std::printf("  x%.1f of in-process", ns / inProcess);
    if (raw > 0) std::printf("  x%.2f of the raw socket", ns / raw);
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
