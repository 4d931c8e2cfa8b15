// The outside script server: a class of the installation (not of this
// system) that runs a script for an event. The database service hands it
// every finished transaction.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

namespace platform {

constexpr CLSID CLSID_ScriptServer{0xF15460F5, 0xBA45, 0x4D4F, {0xBA, 0x60, 0x00, 0x10, 0x4B, 0x06, 0xBA, 0xA9}};

struct IScriptServer : IUnknown {
  static constexpr IID kIID{0xC15460F5, 0xBA45, 0x4D4F, {0xBA, 0x60, 0x00, 0x10, 0x4B, 0x06, 0xBA, 0xA9}};
  // Runs the script of `event` with `parameters` (script text put in front of
  // it). S_OK: done; anything else, S_FALSE too, is a failure.
  virtual HRESULT RunEvent(const char* event, const char* parameters, uint32_t flags) = 0;
};

}  // namespace platform
