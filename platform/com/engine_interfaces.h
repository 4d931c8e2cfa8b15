// The engine's class and its three interfaces, as every client and the engine
// use them (slots, argument order, flags and results).
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

namespace platform {

// The engine class.
constexpr CLSID CLSID_Engine{0xF1F74040, 0xEE9F, 0x11D3, {0xA4, 0xFF, 0x00, 0x10, 0x4B, 0x06, 0xBA, 0xA9}};

// Mapping flags.
constexpr uint32_t MAP_KEEP_ALLOCATION = 0x1;
constexpr uint32_t MAP_SHARED = 0x4;

// The four status words of one module.
struct ModuleStatusWords {
  uint32_t word[4];
};
static_assert(sizeof(ModuleStatusWords) == 16);

// One entry of ListModules: the address, then the type name, not terminated
// when it fills all 16 characters.
#pragma pack(push, 1)
struct ModuleListEntry {
  uint16_t address;
  char type[16];
};
#pragma pack(pop)
static_assert(sizeof(ModuleListEntry) == 18);

// Callers of ListModules provide room for this many entries.
constexpr uint32_t kModuleListCapacity = 256;
// Every frame and reply buffer handed across these interfaces holds this much.
constexpr uint32_t kEngineBufferSize = 256;

struct IEngineSink : IUnknown {
  static constexpr IID kIID{0x13A25880, 0xF4DE, 0x11D3, {0xA4, 0xFF, 0x00, 0x10, 0x4B, 0x06, 0xBA, 0xA9}};
  virtual HRESULT Reserved() = 0;
  // replyLength and reply may be null; reply holds 256 bytes.
  virtual HRESULT OnFrame(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) = 0;
};

struct IEngineLink : IUnknown {
  static constexpr IID kIID{0xE0D8ED40, 0xEE9F, 0x11D3, {0xA4, 0xFF, 0x00, 0x10, 0x4B, 0x06, 0xBA, 0xA9}};
  virtual HRESULT MapAddress(uint32_t address, uint32_t flags, IEngineSink* sink) = 0;
  // length 0 with a null frame is the keep-alive; a null reply buffer awaits no
  // reply; a null replyLength is allowed.
  virtual HRESULT Transact(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) = 0;
  virtual HRESULT GetModuleStatus(uint32_t address, ModuleStatusWords* status) = 0;
  // entries has room for kModuleListCapacity entries.
  virtual HRESULT ListModules(uint32_t reserved, uint32_t* count, ModuleListEntry* entries) = 0;
};

struct IEngineProperties : IUnknown {
  static constexpr IID kIID{0x247937EE, 0x77FE, 0x4CE9, {0xA9, 0xDF, 0x00, 0x10, 0x4B, 0x06, 0xBA, 0xA9}};
  // *text receives a task-allocated text (TaskFree) or stays null; −1 when a
  // single-key query matches nothing.
  virtual HRESULT GetProperties(const char* query, char** text) = 0;
};

}  // namespace platform
