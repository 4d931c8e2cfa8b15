// The engine's interfaces as clients use them, and the connection to an engine
// on this PC, on the PC named in the system INI file, or on a named PC.
#pragma once

#include <string>

#include "platform/com/class_registry.h"
#include "platform/com/engine_interfaces.h"

using platform::CLSID_Engine;
using platform::ComPtr;
using platform::FAILED;
using platform::HRESULT;
using platform::IEngineLink;
using platform::IEngineProperties;
using platform::IEngineSink;
using platform::MAP_KEEP_ALLOCATION;
using platform::MAP_SHARED;
using platform::ModuleListEntry;
using platform::ModuleStatusWords;
using platform::SUCCEEDED;

// Which engine a server name selects.
struct EngineTarget {
    bool local = true;
    std::string machine;  // when not local
};

// null, "" or exactly "Local Server": this PC; exactly "INIFILE": [Net] UseServer
// of iniFile (empty: this PC); this PC's host name or computer name in any case
// (also as UseServer): this PC; any other text: that machine (at most 256
// characters).
EngineTarget ResolveEngineName(const char* serverName, const std::string& iniFile);

// The class object of clsid on the PC the server name selects (as above),
// another PC reached over TLS with the remote settings ([Net] RemotePort and
// RemoteKeyFile) of iniFile. Null on any failure. Serves every class a client
// reaches by a server name: the engine's and the outside script server's.
ComPtr<platform::IClassFactory> GetNamedClassFactory(const platform::CLSID& clsid,
                                                     const char* serverName,
                                                     const std::string& iniFile);

// Connects to the engine the name selects (the system INI file of the brand
// library for "INIFILE" and for the remote settings). One reference, owned by
// the caller; null on any failure.
ComPtr<IEngineLink> ConnectEngine(const char* serverName = nullptr);
// The same with the system INI file given.
ComPtr<IEngineLink> ConnectEngine(const char* serverName, const std::string& iniFile);

// The properties interface of the engine the name selects, as ConnectEngine
// resolves it; null when there is no engine or it offers none.
ComPtr<IEngineProperties> ConnectEngineProperties(const char* serverName = nullptr);
ComPtr<IEngineProperties> ConnectEngineProperties(const char* serverName,
                                                  const std::string& iniFile);

// "the system INI file <iniFile> cannot be read: <why>" (the folder or file closed to this
// user, its owner, group and mode, and why the user lacks its group), or "" when this user
// can read it. Without it a program learns neither this PC's settings nor which engine
// "INIFILE" names, and would tell only that no engine answered.
std::string UnreadableSystemIniText(const std::string& iniFile);
