// The descriptors the connection caps need, and what happens when the
// process's limit of open files is lower: the soft limit is raised as far as
// the hard limit allows, the caps lowered for the rest, told in one line. Out
// of descriptors all the same, a listener waits for a connection to end
// instead of spinning on its readable socket.
#include "platform/com/rpc_file_limit.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/com/rpc_listener.h"
#include "platform/ini/ini.h"
#include "platform/fs/unique_fd.h"
#include "tests/platform/com/child_process.h"
#include "tests/platform/com/rpc_limits_fixture.h"
#include "tests/platform/com/scoped_file_limit.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/platform/test_support.h"

using namespace platform;
using namespace platform::rpc;
using testing_support::RpcLimits;
using testing_support::Served;
using testing_support::ScopedFileLimit;
using testing_support::OpenFiles;
using testing_support::Threads;
using testing_support::WaitFor;

namespace {

TEST(RpcFileLimit, TheSoftLimitIsRaisedAsFarAsTheCapsNeedAndTheCapsAreLoweredForTheRest) {
  const uint64_t kUnlimited = RLIM_INFINITY;
  const struct {
    const char* name;
    bool remote;
    size_t maxConnections, perPeer;
    uint64_t soft, hard;
    uint64_t softSet;
    size_t maxSet, perPeerSet;
    const char* line;  // "" none
  } rows[] = {
      {"the usual limits, remote access on", true, 4096, 2048, 1024, 524288, 16640, 4096, 2048, ""},
      {"a hard limit below the need", true, 4096, 2048, 1024, 4096, 4096, 960, 960,
       "RPC: t[Connection caps lowered to the open-file limit] limit[4096] MaxConnections[960] "
       "MaxConnectionsPerPeer[960]"},
      {"a soft limit higher than the need is kept", true, 4096, 2048, 65536, 65536, 65536, 4096, 2048, ""},
      {"local clients only", false, 4096, 2048, 1024, 1024, 1024, 768, 768,
       "RPC: t[Connection caps lowered to the open-file limit] limit[1024] MaxConnections[768] "
       "MaxConnectionsPerPeer[768]"},
      {"local clients only, no hard limit", false, 4096, 2048, 1024, kUnlimited, 4352, 4096, 2048, ""},
      {"a limit below the reserve", true, 4096, 2048, 200, 200, 200, 1, 1,
       "RPC: t[Connection caps lowered to the open-file limit] limit[200] MaxConnections[1] "
       "MaxConnectionsPerPeer[1]"},
      {"caps set low that fit", true, 100, 50, 1024, 1024, 1024, 100, 50, ""},
      {"a per-peer cap below the lowered total", true, 4096, 500, 1024, 4096, 4096, 960, 500,
       "RPC: t[Connection caps lowered to the open-file limit] limit[4096] MaxConnections[960] "
       "MaxConnectionsPerPeer[500]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RpcSettings s;
    s.remoteAccess = row.remote;
    s.maxConnections = row.maxConnections;
    s.maxConnectionsPerPeer = row.perPeer;
    const FileLimitFit fit = FitFileLimit(s, row.soft, row.hard);
    EXPECT_EQ(fit.softLimit, row.softSet);
    EXPECT_EQ(fit.settings.maxConnections, row.maxSet);
    EXPECT_EQ(fit.settings.maxConnectionsPerPeer, row.perPeerSet);
    EXPECT_EQ(fit.line, row.line);
    EXPECT_EQ(fit.settings.maxUnkeyedPerAddress, s.maxUnkeyedPerAddress);
  }
}

// As the engine does at its start, on this process's own limit.
TEST(RpcFileLimit, TheProcesssSoftLimitIsSetAndALoweringIsLoggedOnce) {
  platform::test::LogCapture log;
  auto files = ScopedFileLimit::Exactly(512);
  ASSERT_EQ(files.Soft(), 512u);
  RpcSettings s;
  s.remoteAccess = true;
  const RpcSettings fitted = FitRpcToFileLimit(s);
  const uint64_t hard = files.Hard();
  const bool fits = hard >= FilesNeeded(s);
  // (Above the system's ceiling the kernel keeps the limit as it was.)
  const uint64_t soft = files.Soft();
  EXPECT_TRUE(soft == std::min<uint64_t>(FilesNeeded(s), hard) || soft == 512u) << soft;
  EXPECT_EQ(fitted.maxConnections, FitFileLimit(s, soft, soft).settings.maxConnections);
  EXPECT_EQ(log.Count("Connection caps lowered to the open-file limit"), fits && soft != 512u ? 0u : 1u);
  // The caps in use are told in one line whether or not they were lowered.
  EXPECT_EQ(log.Count("RPC: t[Connection caps in use] limit[" + std::to_string(soft) +
                      "] MaxConnections[" + std::to_string(fitted.maxConnections) + "] MaxConnectionsPerPeer[" +
                      std::to_string(fitted.maxConnectionsPerPeer) + "] MaxUnkeyedPerAddress[256] unkeyed[" +
                      std::to_string(UnkeyedShare(fitted)) + "]"),
            1u);
}

// A [Net] value that is no number for its key takes the default and says so
// once, in the line the engine logs at its start; a value a site set is
// never raised.
TEST(RpcSettingsRead, ABadNetValueTakesTheDefaultAndIsTold) {
  testing_support::TempRunDir dir;
  const std::string ini = dir.Path() + "/Vantoris.ini";
  auto taken = [](const char* key, const RpcSettings& s) -> uint64_t {
    const std::string k = key;
    if (k == "RemotePort") return s.remotePort;
    if (k == "MaxConnections") return s.maxConnections;
    if (k == "MaxConnectionsPerPeer") return s.maxConnectionsPerPeer;
    return s.maxUnkeyedPerAddress;
  };
  const struct {
    const char* key;
    const char* value;  // nullptr: no such key
    uint64_t taken;
    bool told;
  } rows[] = {
      {"MaxConnections", nullptr, 4096, false},
      {"MaxConnections", "300", 300, false},
      {"MaxConnections", "0", 4096, true},
      {"MaxConnections", "-5", 4096, true},
      {"MaxConnections", "many", 4096, true},
      {"MaxConnections", "12abc", 4096, true},
      {"MaxConnections", "99999999999999999999", 1u << 30, false},
      {"MaxConnectionsPerPeer", "0", 2048, true},
      {"MaxConnectionsPerPeer", "5", 5, false},
      {"MaxUnkeyedPerAddress", "-1", 256, true},
      {"MaxUnkeyedPerAddress", "1", 1, false},
      {"RemotePort", "5000", 5000, false},
      {"RemotePort", "0", 4714, true},
      {"RemotePort", "-4714", 4714, true},
      {"RemotePort", "70000", 4714, true},
      {"RemotePort", "port", 4714, true},
  };
  for (const auto& row : rows) {
    const std::string value = row.value ? row.value : "(none)";
    SCOPED_TRACE(std::string(row.key) + "=" + value);
    ::unlink(ini.c_str());
    if (row.value) Ini::WriteString("Net", row.key, row.value, ini);
    std::vector<std::string> lines;
    const RpcSettings s = LoadRpcSettings(ini, &lines);
    EXPECT_EQ(taken(row.key, s), row.taken);
    if (row.told) {
      EXPECT_EQ(lines, (std::vector<std::string>{"RPC: t[Value in [Net] not valid, the default is taken] key[" +
                                                 std::string(row.key) + "] value[" + value + "] taken[" +
                                                 std::to_string(row.taken) + "]"}));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// The caps fitted to a lowered limit keep a flood of one-byte connects (from
// another process, as from another PC) from taking what the process needs: a
// file still opens, a local and a keyed client are served. With the last
// descriptor gone all the same, the listener stops accepting (logged once)
// and does not spin on its readable socket; a connection that ends lets it go on.
TEST_F(RpcLimits, CapsFittedToALoweredFileLimitLeaveTheProcessItsFilesAndTheListenerNeverSpins) {
  ScopedClockOverride clock(1000);
  platform::test::LogCapture log;
  const size_t limit = OpenFiles() + 400;
  auto files = ScopedFileLimit::Exactly(limit);
  ASSERT_EQ(files.Soft(), limit);
  RegisterWith({}, [limit](RpcSettings s) { return FitFileLimit(s, limit, limit).settings; });
  testing_support::ChildProcess flood({RPC_FLOOD_PEER, "127.0.1.9", std::to_string(port_), "1000"});
  ASSERT_TRUE(flood.Started());
  ASSERT_EQ(flood.ReadLine(60000), "connected 1000");
  // Taken after the whole flood: once it is served, the flood is sorted out.
  links_.push_back(ConnectFrom("127.0.0.2"));
  EXPECT_TRUE(Served(links_.back().Get()));
  UniqueFd file(::open((dir_.Path() + "/after the flood").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  EXPECT_TRUE(file.Valid()) << std::strerror(errno);
  ComPtr<IEngineLink> local = testing_support::Connect();
  EXPECT_TRUE(Served(local.Get()));

  // A keyed client whose descriptors are had before the last one goes.
  const size_t pauses = rpc::AcceptPauses();
  const std::shared_ptr<TlsContext> ctx = ClientContext();
  ASSERT_TRUE(ctx);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in src{}, dst{};
  src.sin_family = dst.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.3", &src.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
  dst.sin_port = htons(port_);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
  std::unique_ptr<IStreamTransport> keyed = MakeTlsTransport(fd, ctx, "127.0.0.1");
  std::optional<ScopedFileLimit> none;
  for (size_t soft = OpenFiles(); soft > 0; --soft) {
    none.reset();
    none.emplace(ScopedFileLimit::Exactly(soft));
    UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!probe.Valid()) break;
  }
  // Its connect needs no descriptor of this process; its accept finds none.
  ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst);  // non-blocking: under way
  ASSERT_TRUE(WaitFor([&] { return log.Contains("out of descriptors"); }, 20000));
  EXPECT_EQ(rpc::AcceptPauses(), pauses + 1);
  // Its socket stays readable: a listener that polled it again would fail again at once.
  EXPECT_FALSE(WaitFor([&] { return rpc::AcceptPauses() > pauses + 1; }, 200));

  // Descriptors to be had again, and a connection ends: the client is taken.
  none.reset();
  local.Reset();
  ComPtr<IEngineLink> link = Finish(std::move(keyed));
  EXPECT_TRUE(Served(link.Get()));
  links_.push_back(link);
  EXPECT_EQ(log.Count("out of descriptors"), 1u);
  flood.CloseStdin();
  EXPECT_EQ(flood.Wait(), 0);
}

// Connects without the key that send a byte that is no TLS record and close
// at once, from one or several addresses, each in a process of its own as
// other PCs are: a dying connection gives its descriptors back with its
// place, and counts as unkeyed until then, so the flood holds what the caps
// allow however far the reaper is behind. At every sample the process stays
// within its own before the flood (its keyed and local clients among them)
// plus three descriptors per place the caps allow, the flooders' pipes and
// a few in passing (an accept, a file, a new client); and within its own
// threads plus one per unkeyed place at most (a handshake, or one ending)
// and the reaper, and a new client's. The caps are fitted to a lowered
// limit, as the engine fits them; meanwhile a file opens and keyed and
// local clients are served. The flood is bounded in connects, not in time.
struct DyingFloodCase {
  const char* name;
  size_t addresses;  // 127.0.1.1 and on
  size_t connectsPerAddress;
};

void PrintTo(const DyingFloodCase& c, std::ostream* os) { *os << c.name; }

class RpcDyingFlood : public RpcLimits, public ::testing::WithParamInterface<DyingFloodCase> {};

TEST_P(RpcDyingFlood, ConnectsThatCloseAtOnceHoldNoMoreThanTheirPlacesWhileOthersAreServed) {
  const DyingFloodCase& c = GetParam();
  const size_t limit = OpenFiles() + 400;
  auto files = ScopedFileLimit::Exactly(limit);
  ASSERT_EQ(files.Soft(), limit);
  RegisterWith({}, [limit](RpcSettings s) { return FitFileLimit(s, limit, limit).settings; });
  const RpcSettings caps = GetRpcSettings();
  ComPtr<IEngineLink> local = testing_support::Connect();
  ASSERT_TRUE(Served(local.Get()));
  links_.push_back(ConnectFrom("127.0.0.2"));
  ASSERT_TRUE(Served(links_.back().Get()));

  std::atomic<bool> flooding{true};
  std::atomic<size_t> mostFiles{0}, mostThreads{0}, samples{0};
  std::thread sampler([&] {
    while (flooding) {
      const size_t f = OpenFiles(), t = Threads();
      if (f > mostFiles) mostFiles = f;
      if (t > mostThreads) mostThreads = t;
      ++samples;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a sample a moment, not a core
    }
  });
  // Measured with the sampler running: its thread and its listing are its own.
  while (samples < 2) std::this_thread::yield();
  const size_t filesBefore = mostFiles, threadsBefore = mostThreads;
  constexpr size_t kInPassing = 12;
  const size_t filesBound = filesBefore + 3 * caps.maxConnections + 2 * c.addresses + kInPassing;
  const size_t threadsBound = threadsBefore + UnkeyedShare(caps) + 1 + kInPassing;

  std::vector<std::unique_ptr<testing_support::ChildProcess>> flooders;
  for (size_t a = 0; a < c.addresses; ++a) {
    flooders.push_back(std::make_unique<testing_support::ChildProcess>(std::vector<std::string>{
        RPC_FLOOD_PEER, "127.0.1." + std::to_string(a + 1), std::to_string(port_),
        std::to_string(c.connectsPerAddress), "close"}));
    ASSERT_TRUE(flooders.back()->Started());
  }
  // While it floods.
  UniqueFd file(::open((dir_.Path() + "/during the flood").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  EXPECT_TRUE(file.Valid()) << std::strerror(errno);
  EXPECT_TRUE(Served(local.Get()));
  EXPECT_TRUE(Served(links_.back().Get()));
  EXPECT_TRUE(Served(testing_support::Connect().Get()));
  // A newcomer may meet a share full of dying connections for a moment.
  EXPECT_TRUE(WaitFor([&] { return Served(ConnectFrom("127.0.0.3").Get()); }, 60000));

  for (auto& flooder : flooders) {
    EXPECT_EQ(flooder->ReadLine(300000), "connected " + std::to_string(c.connectsPerAddress));
    EXPECT_EQ(flooder->Wait(), 0);
  }
  flooders.clear();  // their pipes
  flooding = false;
  sampler.join();
  EXPECT_LE(mostFiles, filesBound) << "descriptors before the flood: " << filesBefore;
  EXPECT_LE(mostThreads, threadsBound) << "threads before the flood: " << threadsBefore;
  // Once the dying are closed, every descriptor they held is back.
  EXPECT_TRUE(WaitFor([&] {
    FlushRpc();
    return runtime::ServerConnectionCount() == 2;
  }));
  EXPECT_LE(OpenFiles(), filesBefore + kInPassing);
  EXPECT_TRUE(Served(local.Get()));
  EXPECT_TRUE(Served(links_.back().Get()));
}

INSTANTIATE_TEST_SUITE_P(Floods, RpcDyingFlood,
                         ::testing::Values(DyingFloodCase{"OneAddress", 1, 3000},
                                           DyingFloodCase{"ThreeAddresses", 3, 1000},
                                           DyingFloodCase{"EightAddresses", 8, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
