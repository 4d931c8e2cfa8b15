// One call per request size, the address change, one module setting, and
// module memory in 16-byte blocks. Every operation takes the caller's engine
// or null (a connection to this PC for that one call) and returns
// 0 done, 1 no engine, 2 failed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engineclient/engine_link.h"

constexpr int MODULE_OK = 0;
constexpr int MODULE_NO_ENGINE = 1;
constexpr int MODULE_FAILED = 2;

// The named mutex that serialises module memory access on this PC.
constexpr char kModuleMemoryMutex[] = "MonitoringSystemPXDataCom_";

// reply: 256 bytes.
int SendBusCommand(IEngineLink* engine, uint16_t destination, uint16_t selector, uint8_t command, uint32_t value,
                   uint8_t* reply);
int SendBusCommand24(IEngineLink* engine, uint16_t destination, uint16_t selector, uint8_t command,
                     const uint8_t* block16, uint8_t* reply);
int SendSetAddress(IEngineLink* engine, uint16_t newAddress, uint16_t currentAddress);

// Both fail (2, logged) without touching the module when the named mutex
// cannot be taken (no usable runtime folder).
int ReadModuleMemory(IEngineLink* engine, uint16_t module, uint32_t memoryAddress, uint8_t* destination,
                     size_t count);
int WriteModuleMemory(IEngineLink* engine, uint16_t module, uint32_t memoryAddress, const uint8_t* source,
                      size_t count);

class CModuleSetting {
 public:
  CModuleSetting(IEngineLink* engine, uint16_t destination, uint16_t selector)
      : destination_(destination), selector_(selector), engine_(engine) {}
  // Writes the value's low 16 bits with command 3; the result is kept.
  int Set(uint32_t value);
  int LastResult() const { return lastResult_; }

 private:
  int lastResult_ = -1;
  uint16_t destination_;
  uint16_t selector_;
  IEngineLink* engine_;  // not owned
};
