// A link to the engine class the way clients reach it: in this process, on
// this PC's socket, or on the PC the server information names.
#pragma once

#include "platform/com/class_registry.h"
#include "platform/com/engine_interfaces.h"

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

}  // namespace testing_support
