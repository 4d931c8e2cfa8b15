#include "engineclient/engine_link.h"

#include <cstring>

#include "brand/brand.h"
#include "platform/com/rpc_settings.h"
#include "platform/ini/ini.h"

namespace {
constexpr size_t kNameRoom = 256;
}

EngineTarget ResolveEngineName(const char* serverName, const std::string& iniFile) {
  EngineTarget t;
  std::string name = serverName ? std::string(serverName) : std::string();
  if (name == "INIFILE") name = platform::Ini::GetString("Net", "UseServer", "", iniFile, kNameRoom);
  if (name.empty() || name == "Local Server") return t;
  t.local = false;
  t.machine = name.substr(0, kNameRoom);
  return t;
}

ComPtr<IEngineLink> ConnectEngine(const char* serverName) {
  return ConnectEngine(serverName, BrandGetINIFileName());
}

ComPtr<IEngineLink> ConnectEngine(const char* serverName, const std::string& iniFile) {
  EngineTarget target = ResolveEngineName(serverName, iniFile);
  platform::ServerInfo server;
  if (!target.local) {
    platform::RpcSettings s = platform::LoadRpcSettings(iniFile);
    server.machine = target.machine;
    server.port = s.remotePort;
    server.keyFile = s.keyFile;
  }
  ComPtr<platform::IClassFactory> factory;
  if (FAILED(platform::GetClassObject(CLSID_Engine, platform::CLSCTX_SERVER, target.local ? nullptr : &server,
                                      platform::IClassFactory::kIID, factory.ReceiveVoid()))) {
    return {};
  }
  ComPtr<IEngineLink> link;
  if (FAILED(factory->CreateInstance(nullptr, IEngineLink::kIID, link.ReceiveVoid()))) return {};
  return link;
}
