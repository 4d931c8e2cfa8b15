// The engine class's methods called with a null out-pointer, as an RPC peer
// may send one ("not present"): every one answers E_POINTER and writes
// nothing. Run against the real engine objects and against the fake engine.
#pragma once

#include <gtest/gtest.h>

#include "platform/com/engine_interfaces.h"

namespace testing_support {

inline void ExpectNullOutPointersAnsweredWithEPointer(platform::IClassFactory* factory, platform::IEngineLink* link) {
  using namespace platform;
  ComPtr<IEngineProperties> props = ComPtr<IEngineLink>(link).As<IEngineProperties>();
  ASSERT_TRUE(props);
  ModuleListEntry entries[kModuleListCapacity];
  uint32_t count = 77;
  struct Case {
    const char* method;
    HRESULT hr;
  } cases[] = {
      {"IClassFactory::CreateInstance", factory->CreateInstance(nullptr, IEngineLink::kIID, nullptr)},
      {"IEngineLink::GetModuleStatus", link->GetModuleStatus(0x2001, nullptr)},
      {"IEngineLink::ListModules (count)", link->ListModules(0, nullptr, entries)},
      {"IEngineLink::ListModules (entries)", link->ListModules(0, &count, nullptr)},
      {"IEngineProperties::GetProperties", props->GetProperties("*", nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hr, E_POINTER) << c.method;
  EXPECT_EQ(count, 0u);  // a count given is still set
}

}  // namespace testing_support
