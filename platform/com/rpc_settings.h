// Who may reach this process's registered classes, and how.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint16_t kDefaultRemotePort = 4714;
constexpr size_t kDefaultMaxConnections = 4096;
constexpr size_t kDefaultMaxConnectionsPerPeer = 2048;
constexpr size_t kDefaultMaxUnkeyedPerAddress = 256;

struct RpcSettings {
  // Local clients: our own user, root, and members of this group (empty: the
  // group of the runtime folder, which the set-up makes the system's group).
  std::string localGroup;
  // Other PCs: off unless switched on; then TLS with the pre-shared key read
  // from keyFile (mode 0600). Port 0 takes any free port (tests).
  bool remoteAccess = false;
  uint16_t remotePort = kDefaultRemotePort;
  std::string keyFile;
  // Server connections this process keeps at once, in all and per peer (a
  // user on the Unix socket, an address over TCP); further ones are refused.
  size_t maxConnections = kDefaultMaxConnections;
  size_t maxConnectionsPerPeer = kDefaultMaxConnectionsPerPeer;
  // TCP connections that have not finished their hello (the key not shown
  // yet), per source address (an IPv6 one by its /64); all addresses together
  // hold at most UnkeyedShare of them.
  size_t maxUnkeyedPerAddress = kDefaultMaxUnkeyedPerAddress;
};

// The TCP connections without the key that all addresses together may hold:
// half the connection cap.
size_t UnkeyedShare(const RpcSettings& settings);

// Process-wide; servers read them when a class is registered, clients when
// they connect to another PC.
void SetRpcSettings(const RpcSettings& settings);
RpcSettings GetRpcSettings();

// From section [Net] of the system INI file: "RemoteAccess" (0/1, default 0),
// "RemotePort" (default 4714), "RemoteKeyFile" (default ""), "LocalGroup"
// (default ""), "MaxConnections" (default 4096), "MaxConnectionsPerPeer"
// (default 2048) and "MaxUnkeyedPerAddress" (default 256). A number that is
// not one (text, 0, negative, a port past 65535) takes the default; each such
// value adds its line to *badValues, for the start's log.
RpcSettings LoadRpcSettings(const std::string& iniFile, std::vector<std::string>* badValues = nullptr);

}  // namespace platform
