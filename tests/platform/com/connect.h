// A link to the engine class the way clients reach it: in this process, on
// this PC's socket, or on the PC the server information names.
#pragma once

#include "platform/com/class_registry.h"
#include "platform/com/engine_interfaces.h"
#include "platform/com/rpc_connection.h"
#include "tests/platform/com/wait_for.h"

namespace testing_support {

inline platform::ComPtr<platform::IEngineLink> Connect(const platform::ServerInfo* server = nullptr) {
  using namespace platform;
  ComPtr<IClassFactory> factory;
  if (FAILED(GetClassObject(CLSID_Engine, CLSCTX_SERVER, server, IClassFactory::kIID, factory.ReceiveVoid()))) {
    return {};
  }
  ComPtr<IEngineLink> link;
  factory->CreateInstance(nullptr, IEngineLink::kIID, link.ReceiveVoid());
  return link;
}

// Once this process's clients have gone: waits until the server ends of their
// connections have seen it and are joined, so that nothing is left running
// when the test ends.
inline void FlushServerConnections() {
  WaitFor([] {
    platform::FlushRpc();
    return platform::rpc::runtime::ServerConnectionCount() == 0;
  });
  platform::FlushRpc();
}

}  // namespace testing_support
