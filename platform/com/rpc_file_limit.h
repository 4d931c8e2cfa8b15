// What the connection caps need of the process's open files, and the caps
// that fit its limit. A TLS connection holds three descriptors (its socket and
// two events), a local one or a TLS connection still waiting for its handshake
// one; the process keeps a reserve for its own files, its services and its
// plug-ins. Without this, a flood of connects would take the last descriptor
// the engine needs for its log, its database or its port.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/rpc_settings.h"

namespace platform {

// Descriptors kept for everything but the RPC's connections.
constexpr uint64_t kReservedFiles = 256;

// The descriptors the settings' caps need at most.
uint64_t FilesNeeded(const RpcSettings& settings);

struct FileLimitFit {
  uint64_t softLimit = 0;  // the soft limit to set (the one given when it needs no change)
  RpcSettings settings;    // the caps that fit it
  std::string line;        // what to log: set when the caps were lowered
  std::string capsLine;    // the caps in use and the limit, always
};

// The soft limit raised as far as the caps need and the hard limit allows
// (never lowered), and the caps lowered to what still does not fit.
FileLimitFit FitFileLimit(const RpcSettings& settings, uint64_t softLimit, uint64_t hardLimit);

// FitFileLimit on this process: sets its soft limit of open files, logs the
// line ('*') when the caps were lowered and the caps in use ('.'), and
// returns the settings to use.
RpcSettings FitRpcToFileLimit(const RpcSettings& settings);

}  // namespace platform
