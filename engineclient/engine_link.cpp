/*
 * Turns a server name into an engine target and gets engine objects there. ResolveEngineName
 * chooses local or remote; GetNamedClassFactory fetches the class object of a CLSID on that PC,
 * adding the port and key file from the INI file for remote ones; CreateEngineObject asks that
 * factory for one interface. The overloads without an INI file use the brand library's system INI
 * file.
 */
#include "engineclient/engine_link.h"

#include <cstring>

#include "brand/brand.h"
#include "engineclient/computer_name.h"
#include "platform/com/rpc_settings.h"
#include "platform/fs/file_owner.h"
#include "platform/ini/ini.h"

namespace {
constexpr size_t kNameRoom = 256;
}

EngineTarget ResolveEngineName(const char* serverName, const std::string& iniFile) {
    EngineTarget t;
    std::string name = serverName ? std::string(serverName) : std::string();
    // Only this exact text reads the INI; the value read then passes through the same checks, so a
    // UseServer that names this PC still resolves to local.
    if (name == "INIFILE")
        name = platform::Ini::GetString("Net", "UseServer", "", iniFile, kNameRoom);
    // The engine on this PC answers the discovery under its computer name;
    // picked by that name it is still this PC's engine, reached locally.
    if (name.empty() || name == "Local Server" || engine::NamesThisComputer(name)) return t;
    t.local = false;
    // Names longer than 256 characters are cut to 256.
    t.machine = name.substr(0, kNameRoom);
    return t;
}

ComPtr<IEngineLink> ConnectEngine(const char* serverName) {
    return ConnectEngine(serverName, BrandGetINIFileName());
}

ComPtr<platform::IClassFactory> GetNamedClassFactory(const platform::CLSID& clsid,
                                                     const char* serverName,
                                                     const std::string& iniFile) {
    EngineTarget target = ResolveEngineName(serverName, iniFile);
    platform::ServerInfo server;
    if (!target.local) {
        platform::RpcSettings s = platform::LoadRpcSettings(iniFile);
        server.machine = target.machine;
        server.port = s.remotePort;
        server.keyFile = s.keyFile;
    }
    ComPtr<platform::IClassFactory> factory;
    // A local target passes no server information; a failed call and a successful call that yields
    // no factory both give null.
    if (FAILED(platform::GetClassObject(clsid, platform::CLSCTX_SERVER,
                                        target.local ? nullptr : &server,
                                        platform::IClassFactory::kIID, factory.ReceiveVoid())) ||
        !factory) {
        return {};
    }
    return factory;
}

namespace {

// One new client object of the engine the name selects, asked for `iid`.
bool CreateEngineObject(const char* serverName, const std::string& iniFile,
                        const platform::IID& iid, void** out) {
    ComPtr<platform::IClassFactory> factory =
        GetNamedClassFactory(CLSID_Engine, serverName, iniFile);
    // A successful call that still leaves *out null counts as a failure.
    return factory && SUCCEEDED(factory->CreateInstance(nullptr, iid, out)) && *out != nullptr;
}

}  // namespace

ComPtr<IEngineLink> ConnectEngine(const char* serverName, const std::string& iniFile) {
    ComPtr<IEngineLink> link;
    if (!CreateEngineObject(serverName, iniFile, IEngineLink::kIID, link.ReceiveVoid())) return {};
    return link;
}

ComPtr<IEngineProperties> ConnectEngineProperties(const char* serverName) {
    return ConnectEngineProperties(serverName, BrandGetINIFileName());
}

ComPtr<IEngineProperties> ConnectEngineProperties(const char* serverName,
                                                  const std::string& iniFile) {
    ComPtr<IEngineProperties> properties;
    if (!CreateEngineObject(serverName, iniFile, IEngineProperties::kIID, properties.ReceiveVoid()))
        return {};
    return properties;
}

std::string UnreadableSystemIniText(const std::string& iniFile) {
    const std::string why = platform::WhyCannotOpen(iniFile);
    // An empty reason means this user can open the file, so no text is returned.
    return why.empty() ? "" : "the system INI file " + iniFile + " cannot be read: " + why;
}
