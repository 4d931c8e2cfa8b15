#pragma once
// The outside script server, reached by a server text as every client of
// this system reaches a class by name.

#include <string>

#include "platform/com/script_server.h"
#include "platform/com/unknown.h"

namespace ulxrun {

// "Local Server" and "" mean this PC (its class socket in the runtime folder,
// whose server checks the caller's credentials); "INIFILE" the host in
// [Net] UseServer of the system INI file (this PC when empty); any other text
// that host, over TLS with the system's pre-shared key, which both ends prove.
// Null when any step fails, a host without a usable key included.
platform::ComPtr<platform::IScriptServer> ConnectScriptServer(const std::string& server);

}  // namespace ulxrun
