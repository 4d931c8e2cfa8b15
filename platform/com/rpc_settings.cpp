#include "platform/com/rpc_settings.h"

#include <algorithm>
#include <mutex>

#include "platform/ini/ini.h"

namespace platform {

namespace {
std::mutex g_mutex;
RpcSettings& Current() {
  static RpcSettings s;
  return s;
}
}  // namespace

void SetRpcSettings(const RpcSettings& settings) {
  std::lock_guard lock(g_mutex);
  Current() = settings;
}

RpcSettings GetRpcSettings() {
  std::lock_guard lock(g_mutex);
  return Current();
}

size_t UnkeyedShare(const RpcSettings& settings) { return std::max<size_t>(1, settings.maxConnections / 2); }

RpcSettings LoadRpcSettings(const std::string& iniFile) {
  RpcSettings s;
  s.remoteAccess = Ini::GetInt("Net", "RemoteAccess", 0, iniFile) == 1;
  int port = Ini::GetInt("Net", "RemotePort", kDefaultRemotePort, iniFile);
  s.remotePort = (port > 0 && port < 65536) ? static_cast<uint16_t>(port) : kDefaultRemotePort;
  s.keyFile = Ini::GetString("Net", "RemoteKeyFile", "", iniFile);
  s.localGroup = Ini::GetString("Net", "LocalGroup", "", iniFile);
  auto count = [&](const char* key, size_t def) {
    int v = Ini::GetInt("Net", key, static_cast<int>(def), iniFile);
    return v > 0 ? static_cast<size_t>(v) : def;
  };
  s.maxConnections = count("MaxConnections", kDefaultMaxConnections);
  s.maxConnectionsPerPeer = count("MaxConnectionsPerPeer", kDefaultMaxConnectionsPerPeer);
  s.maxUnkeyedPerAddress = count("MaxUnkeyedPerAddress", kDefaultMaxUnkeyedPerAddress);
  return s;
}

}  // namespace platform
