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

#include <optional>

#include "platform/com/rpc_listener.h"
#include "platform/fs/unique_fd.h"
#include "tests/platform/com/child_process.h"
#include "tests/platform/com/rpc_limits_fixture.h"
#include "tests/platform/com/scoped_file_limit.h"
#include "tests/platform/test_support.h"

using namespace platform;
using namespace platform::rpc;
using testing_support::RpcLimits;
using testing_support::Served;
using testing_support::ScopedFileLimit;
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
}

// Descriptors open in this process.
size_t OpenFiles() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    --n;  // the listing's own
  }
  return n;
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

}  // namespace
