/*
 * Hands one event to the script server: it gets the server's class factory, creates an
 * IScriptServer instance and calls RunEvent. If the factory or the instance cannot be had, it
 * returns 0 before anything is logged.
 */
#include "services/database/script_server/script_server_client.h"

#include "platform/com/class_registry.h"
#include "platform/com/script_server.h"
#include "support/log_writer.h"

namespace scriptserver {

int ForwardToDriverLayer2(const std::string& event, const std::string& parameters) {
    using namespace platform;
    ComPtr<IClassFactory> factory;
    if (FAILED(GetClassObject(CLSID_ScriptServer, CLSCTX_SERVER, nullptr, IClassFactory::kIID,
                              factory.ReceiveVoid())) ||
        !factory) {
        return 0;
    }
    ComPtr<IScriptServer> server;
    if (FAILED(factory->CreateInstance(nullptr, IScriptServer::kIID, server.ReceiveVoid())) || !server) return 0;
    // The factory is released as soon as the instance exists; the server is released when its
    // ComPtr leaves scope after RunEvent.
    factory.Reset();
    support::LogPrintfAsync('o', "ULX 2.xx contex -> \r\n%s", parameters.c_str());
    return server->RunEvent(event.c_str(), parameters.c_str(), 0) == S_OK ? 1 : 0;
}

}  // namespace scriptserver
