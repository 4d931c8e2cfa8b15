/*
 * Looks up the named class factory for the script server class, using the system INI file, then
 * asks it for an IScriptServer instance; either step failing yields null.
 */
#include "tools/scriptclient/script_connect.h"

#include "brand/brand.h"
#include "engineclient/engine_link.h"

namespace ulxrun {

platform::ComPtr<platform::IScriptServer> ConnectScriptServer(const std::string& server) {
    platform::ComPtr<platform::IClassFactory> factory =
        GetNamedClassFactory(platform::CLSID_ScriptServer, server.c_str(), BrandGetINIFileName());
    if (!factory) return {};
    platform::ComPtr<platform::IScriptServer> script;
    if (platform::FAILED(
            factory->CreateInstance(nullptr, platform::IScriptServer::kIID, script.ReceiveVoid())))
        return {};
    return script;
}

}  // namespace ulxrun
