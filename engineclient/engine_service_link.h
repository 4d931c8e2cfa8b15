// The client object that receives the frames addressed to one bus address,
// hands them to C callbacks, answers them, and keeps its connection alive.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <vector>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engineclient/engine_link.h"
#include "platform/sync/event.h"

// Built by OnFrame for the record callback.
#pragma pack(push, 1)
struct FrameRecord {
  uint16_t address;       // frame bytes 0 and 1 (high byte first on the wire)
  uint16_t selector;      // frame bytes 4 (low) and 5 (high)
  uint8_t command;        // frame byte 6
  uint8_t replyByte;      // not from the frame
  uint8_t data[16];       // frame bytes 7 to 22
  uint8_t replyData[32];  // not from the frame (the keypad test's two display lines)
};
#pragma pack(pop)
static_assert(sizeof(FrameRecord) == 54);

extern "C" {
using FrameCallback = void (*)(void* context, const uint8_t* frame, uint8_t* reply);
using FrameCallback2 = void (*)(const uint8_t* frame, uint8_t* reply);
using RecordCallback = void (*)(FrameRecord* record);
}

class CLinkSink;

class EngineServiceLink {
 public:
  // The keep-alive period.
  static constexpr int64_t kKeepAliveMs = 60000;

  EngineServiceLink();
  // Owners call Stop first; the destructor stops whatever still runs.
  ~EngineServiceLink();
  EngineServiceLink(const EngineServiceLink&) = delete;
  EngineServiceLink& operator=(const EngineServiceLink&) = delete;

  // Set by the owner before Register (the frame callback by Register itself).
  FrameCallback2 frameCallback2 = nullptr;
  FrameCallback frameCallback = nullptr;
  RecordCallback recordCallback = nullptr;
  void* context = nullptr;

  // Connects and maps the address to this link's sink. FALSE when the engine
  // cannot be reached or the address is refused; a second Register needs Stop.
  bool Register(const char* serverName, FrameCallback callback, uint32_t address, uint32_t flags);
  // The same with the system INI file given.
  bool Register(const char* serverName, FrameCallback callback, uint32_t address, uint32_t flags,
                const std::string& iniFile);
  // An empty Transact; TRUE on S_OK.
  bool Ping();
  // FALSE without an engine; TRUE when the pinger runs or was started.
  bool StartKeepAlive();
  // Ends every call in flight on the link at once, joins the pinger, releases
  // the engine. No callback of the link runs after Stop returns.
  void Stop();

  // The connection (one reference kept by the link), or null.
  ComPtr<IEngineLink> Engine() const;
  const std::string& ServerName() const { return serverName_; }
  bool KeepAliveRunning() const { return !done_.IsSet(); }
  // How the last pinger ended: 0 stopped, 1 a ping failed, -1 none yet.
  int KeepAliveResult() const { return keepAliveResult_.load(); }

  // The reply rules of IEngineSink::OnFrame (called by the link's sink).
  void HandleFrame(const uint8_t* frame, uint8_t* replyLength, uint8_t* reply);

 private:
  void KeepAliveThread();

  std::string serverName_;
  mutable std::mutex engineMutex_;
  ComPtr<IEngineLink> engine_;
  ComPtr<CLinkSink> sink_;
  platform::Event stop_{false, false};
  platform::Event done_{false, true};
  std::thread keepAlive_;
  std::atomic<int> keepAliveResult_{-1};
};
