/*
 * Builds bus request frames and sends them through the caller's engine, or through a connection to
 * this PC that EngineForCall opens and holds for one operation. Send and ReadBlocks judge a reply
 * by its length byte at index 2. Module memory moves one block at a time under a PC-wide named
 * mutex held for the whole operation. A write first reads each block it touches, merges the
 * caller's bytes into it and sends the whole block back.
 */
#include "engineclient/module_requests.h"

#include <algorithm>
#include <cstring>

#include "engineclient/bus_frame.h"
#include "platform/log/log_hook.h"
#include "platform/sync/named_mutex.h"

namespace {

// The caller's engine, or a connection to this PC held for one operation.
class EngineForCall {
 public:
  // A null engine means a fresh connection owned by own_ for this object's lifetime; if that
  // connect fails, Get stays null and callers return MODULE_NO_ENGINE.
  explicit EngineForCall(IEngineLink* engine) : engine_(engine) {
    if (!engine_) {
      own_ = ConnectEngine(nullptr);
      engine_ = own_.Get();
    }
  }
  IEngineLink* Get() const { return engine_; }

 private:
  IEngineLink* engine_;
  ComPtr<IEngineLink> own_;
};

int Send(IEngineLink* engine, const uint8_t* frame, uint8_t* reply) {
  uint8_t replyLength = 0;
  if (FAILED(engine->Transact(frame[2], frame, &replyLength, reply))) return MODULE_FAILED;
  // A successful call still fails when no reply came or the reply's length byte is 0.
  return replyLength != 0 && reply[2] != 0 ? MODULE_OK : MODULE_FAILED;
}

int ReadBlocks(IEngineLink* engine, uint16_t module, uint32_t memoryAddress, uint8_t* destination, size_t count) {
  for (size_t offset = 0; offset < count; offset += kMemoryBlockSize) {
    uint8_t frame[kRequest12Length];
    uint8_t reply[kReplyBufferSize] = {};
    BuildRequest12(frame, module, CMD_READ_MEMORY.selector, CMD_READ_MEMORY.command,
                   memoryAddress + static_cast<uint32_t>(offset));
    uint8_t replyLength = 0;
    if (FAILED(engine->Transact(frame[2], frame, &replyLength, reply))) return MODULE_FAILED;
    const uint8_t* data;
    // The reply buffer starts zeroed, so a call that writes nothing leaves length 0 and fails
    // here; a failed block ends the read with earlier blocks already copied.
    if (reply[2] == 20) {
      data = reply + 3;
    } else if (reply[2] == 57) {
      data = reply + 8;  // a PC program answering through a record callback
    } else {
      return MODULE_FAILED;
    }
    // Only the bytes still wanted are copied: a count of 20 takes 16 from the first block and 4
    // from the second.
    std::memcpy(destination + offset, data, std::min(kMemoryBlockSize, count - offset));
  }
  return MODULE_OK;
}

// Without the PC-wide lock another program's read-merge-write could land
// between ours: the operation does not start.
int LockRefused(const char* what, uint16_t module) {
  platform::PlatformLog('E', "Module memory of [%4.4X] not %s: the lock \"%s\" cannot be taken (runtime folder "
                        "not usable)", module, what, kModuleMemoryMutex);
  return MODULE_FAILED;
}

}  // namespace

int SendBusCommand(IEngineLink* engine, uint16_t destination, uint16_t selector, uint8_t command, uint32_t value,
                   uint8_t* reply) {
  EngineForCall e(engine);
  if (!e.Get()) return MODULE_NO_ENGINE;
  uint8_t frame[kRequest12Length];
  BuildRequest12(frame, destination, selector, command, value);
  return Send(e.Get(), frame, reply);
}

int SendBusCommand24(IEngineLink* engine, uint16_t destination, uint16_t selector, uint8_t command,
                     const uint8_t* block16, uint8_t* reply) {
  EngineForCall e(engine);
  if (!e.Get()) return MODULE_NO_ENGINE;
  uint8_t frame[kRequest24Length];
  BuildRequestFrame(frame, destination, selector, command, block16, kMemoryBlockSize);
  return Send(e.Get(), frame, reply);
}

int SendSetAddress(IEngineLink* engine, uint16_t newAddress, uint16_t currentAddress) {
  uint8_t reply[kReplyBufferSize] = {};
  // The request goes to the module's current address and carries the new address as its value.
  return SendBusCommand(engine, currentAddress, CMD_SET_ADDRESS.selector, CMD_SET_ADDRESS.command, newAddress,
                        reply);
}

int CModuleSetting::Set(uint32_t value) {
  uint8_t reply[kReplyBufferSize] = {};
  lastResult_ = SendBusCommand(engine_, destination_, selector_, CMD_WRITE_SETTING, value & 0xFFFF, reply);
  return lastResult_;
}

int ReadModuleMemory(IEngineLink* engine, uint16_t module, uint32_t memoryAddress, uint8_t* destination,
                     size_t count) {
  EngineForCall e(engine);
  if (!e.Get()) return MODULE_NO_ENGINE;
  // Held over every block of the operation: programs never interleave their
  // read-merge-write sequences on a module.
  platform::NamedMutex mutex(kModuleMemoryMutex);
  platform::NamedMutexLock lock(mutex);
  if (!lock) return LockRefused("read", module);
  return ReadBlocks(e.Get(), module, memoryAddress, destination, count);
}

int WriteModuleMemory(IEngineLink* engine, uint16_t module, uint32_t memoryAddress, const uint8_t* source,
                      size_t count) {
  EngineForCall e(engine);
  if (!e.Get()) return MODULE_NO_ENGINE;
  platform::NamedMutex mutex(kModuleMemoryMutex);
  platform::NamedMutexLock lock(mutex);
  if (!lock) return LockRefused("written", module);
  // Each pass covers one block. With blocks of 16, address 0x1C and count 10, the first pass has
  // blockStart 0x10, at 12 and n 4; the second starts at 0x20 with at 0 and n 6.
  for (size_t done = 0; done < count;) {
    uint32_t a = memoryAddress + static_cast<uint32_t>(done);
    uint32_t blockStart = a & ~uint32_t{kMemoryBlockSize - 1};
    size_t at = a - blockStart;
    size_t n = std::min(kMemoryBlockSize - at, count - done);
    uint8_t block[kMemoryBlockSize];
    // The write lands on the block the module last read.
    if (ReadBlocks(e.Get(), module, blockStart, block, kMemoryBlockSize) != MODULE_OK) return MODULE_FAILED;
    // Bytes of the block outside the caller's range keep what the module just returned.
    std::memcpy(block + at, source + done, n);
    uint8_t reply[kReplyBufferSize] = {};
    // A failure here returns with the earlier blocks already written.
    if (SendBusCommand24(e.Get(), module, CMD_WRITE_MEMORY.selector, CMD_WRITE_MEMORY.command, block, reply) !=
        MODULE_OK) {
      return MODULE_FAILED;
    }
    done += n;
  }
  return MODULE_OK;
}
