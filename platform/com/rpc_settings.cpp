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

namespace {

// A whole decimal number (blanks around it allowed), held at max + 1 when
// larger; 0 when it is none.
uint64_t Number(const std::string& text, uint64_t max) {
  size_t i = text.find_first_not_of(" \t");
  const size_t end = text.find_last_not_of(" \t");
  if (i == std::string::npos) return 0;
  if (text[i] == '+') ++i;
  if (i > end) return 0;
  uint64_t n = 0;
  for (; i <= end; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    if (n > max) n = max + 1;
  }
  return n;
}

}  // namespace

RpcSettings LoadRpcSettings(const std::string& iniFile, std::vector<std::string>* badValues) {
  RpcSettings s;
  // An empty or missing value is the default, said by nobody; anything else
  // that is no number in range takes the default, told once at the start.
  // A count larger than any machine's descriptors is as good as its largest.
  auto number = [&](const char* key, uint64_t def, uint64_t max, bool holdAtMax) {
    const std::string text = Ini::GetString("Net", key, "", iniFile, 1024);
    if (text.empty()) return def;
    const uint64_t n = Number(text, max);
    if (n > 0 && (n <= max || holdAtMax)) return std::min(n, max);
    if (badValues) {
      badValues->push_back("RPC: t[Value in [Net] not valid, the default is taken] key[" + std::string(key) +
                           "] value[" + text + "] taken[" + std::to_string(def) + "]");
    }
    return def;
  };
  s.remoteAccess = Ini::GetInt("Net", "RemoteAccess", 0, iniFile) == 1;
  s.remotePort = static_cast<uint16_t>(number("RemotePort", kDefaultRemotePort, 65535, false));
  s.keyFile = Ini::GetString("Net", "RemoteKeyFile", "", iniFile);
  s.localGroup = Ini::GetString("Net", "LocalGroup", "", iniFile);
  constexpr uint64_t kMaxCount = 1u << 30;
  s.maxConnections = static_cast<size_t>(number("MaxConnections", kDefaultMaxConnections, kMaxCount, true));
  s.maxConnectionsPerPeer =
      static_cast<size_t>(number("MaxConnectionsPerPeer", kDefaultMaxConnectionsPerPeer, kMaxCount, true));
  s.maxUnkeyedPerAddress =
      static_cast<size_t>(number("MaxUnkeyedPerAddress", kDefaultMaxUnkeyedPerAddress, kMaxCount, true));
  return s;
}

}  // namespace platform
