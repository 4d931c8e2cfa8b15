#include "platform/com/rpc_file_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/log/log_hook.h"

namespace platform {

namespace {

// Descriptors one place of MaxConnections costs: the Unix socket's connection,
// and a TLS one beside it when other PCs are served.
uint64_t FilesPerPlace(const RpcSettings& s) { return s.remoteAccess ? 4 : 1; }

// The caps lowered to what the soft limit holds beside the reserve.
void Lower(FileLimitFit* fitted) {
  FileLimitFit& fit = *fitted;
  const RpcSettings& settings = fit.settings;
  const uint64_t places =
      std::max<uint64_t>(1, (fit.softLimit > kReservedFiles ? fit.softLimit - kReservedFiles : 0) / FilesPerPlace(settings));
  RpcSettings& s = fit.settings;
  s.maxConnections = static_cast<size_t>(std::min<uint64_t>(s.maxConnections, places));
  s.maxConnectionsPerPeer = std::min(s.maxConnectionsPerPeer, s.maxConnections);
  char line[192];
  std::snprintf(line, sizeof line,
                "RPC: t[Connection caps lowered to the open-file limit] limit[%" PRIu64
                "] MaxConnections[%zu] MaxConnectionsPerPeer[%zu]",
                fit.softLimit, s.maxConnections, s.maxConnectionsPerPeer);
  fit.line = line;
}

}  // namespace

uint64_t FilesNeeded(const RpcSettings& s) { return kReservedFiles + FilesPerPlace(s) * s.maxConnections; }

FileLimitFit FitFileLimit(const RpcSettings& settings, uint64_t softLimit, uint64_t hardLimit) {
  FileLimitFit fit;
  fit.settings = settings;
  const uint64_t needed = FilesNeeded(settings);
  fit.softLimit = softLimit >= needed ? softLimit : std::min(needed, std::max(softLimit, hardLimit));
  if (fit.softLimit < needed) Lower(&fit);
  const RpcSettings& s = fit.settings;
  char line[256];
  std::snprintf(line, sizeof line,
                "RPC: t[Connection caps in use] limit[%" PRIu64
                "] MaxConnections[%zu] MaxConnectionsPerPeer[%zu] MaxUnkeyedPerAddress[%zu] unkeyed[%zu]",
                fit.softLimit, s.maxConnections, s.maxConnectionsPerPeer, s.maxUnkeyedPerAddress, UnkeyedShare(s));
  fit.capsLine = line;
  return fit;
}

RpcSettings FitRpcToFileLimit(const RpcSettings& settings) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return settings;
  FileLimitFit fit = FitFileLimit(settings, files.rlim_cur, files.rlim_max);
  if (fit.softLimit != files.rlim_cur) {
    rlimit raised = files;
    raised.rlim_cur = static_cast<rlim_t>(fit.softLimit);
    // Above the system's own ceiling the kernel refuses: the caps then fit
    // the limit as it is.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) fit = FitFileLimit(settings, files.rlim_cur, files.rlim_cur);
  }
  if (!fit.line.empty()) PlatformLog('*', "%s", fit.line.c_str());
  PlatformLog('.', "%s", fit.capsLine.c_str());
  return fit.settings;
}

}  // namespace platform
