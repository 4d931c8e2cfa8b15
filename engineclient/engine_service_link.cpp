#include "engineclient/engine_service_link.h"

#include <cstring>

#include "brand/brand.h"
#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "platform/sync/thread.h"

using platform::S_OK;

// The link's sink: a reference-counted object of its own, so it outlives every
// call in flight even when its link is deleted; once detached it never calls
// the link again.
class CLinkSink final : public platform::ComObject<CLinkSink, IEngineSink> {
 public:
  explicit CLinkSink(EngineServiceLink* link) : link_(link) {}

  HRESULT Reserved() override { return S_OK; }

  HRESULT OnFrame(uint8_t, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) override {
    uint8_t scratchLength = 0;
    uint8_t scratch[kReplyBufferSize] = {};
    if (!frame) return S_OK;
    // The call goes through the pointer as it was under the lock: Detach may
    // clear the member meanwhile, and waits for this call before the link goes.
    EngineServiceLink* link;
    {
      std::lock_guard lock(m_);
      link = link_;
      if (!link) return S_OK;
      ++inFlight_;
      callers_.push_back(std::this_thread::get_id());
    }
    link->HandleFrame(frame, replyLength ? replyLength : &scratchLength, reply ? reply : scratch);
    std::lock_guard lock(m_);
    --inFlight_;
    std::erase(callers_, std::this_thread::get_id());  // one entry per nesting level goes
    cv_.notify_all();
    return S_OK;
  }

  // Waits for calls in flight, except one on the calling thread (a callback
  // that stops its own link).
  void Detach() {
    std::unique_lock lock(m_);
    link_ = nullptr;
    cv_.wait(lock, [&] {
      size_t mine = std::count(callers_.begin(), callers_.end(), std::this_thread::get_id());
      return static_cast<size_t>(inFlight_) == mine;
    });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  EngineServiceLink* link_;
  int inFlight_ = 0;
  std::vector<std::thread::id> callers_;
};

EngineServiceLink::EngineServiceLink() = default;

EngineServiceLink::~EngineServiceLink() { Stop(); }

ComPtr<IEngineLink> EngineServiceLink::Engine() const {
  std::lock_guard lock(engineMutex_);
  return engine_;
}

bool EngineServiceLink::Register(const char* serverName, FrameCallback callback, uint32_t address, uint32_t flags) {
  return Register(serverName, callback, address, flags, BrandGetINIFileName());
}

bool EngineServiceLink::Register(const char* serverName, FrameCallback callback, uint32_t address, uint32_t flags,
                                 const std::string& iniFile) {
  if (Engine()) return false;  // registered once; Stop first
  frameCallback = callback;
  serverName_ = serverName ? serverName : "";
  ComPtr<IEngineLink> engine = ConnectEngine(serverName, iniFile);
  if (!engine) return false;
  auto sink = platform::MakeCom<CLinkSink>(this);
  if (FAILED(engine->MapAddress(address, flags, sink.Get()))) {
    sink->Detach();
    return false;
  }
  std::lock_guard lock(engineMutex_);
  engine_ = std::move(engine);
  sink_ = std::move(sink);
  return true;
}

bool EngineServiceLink::Ping() {
  ComPtr<IEngineLink> engine = Engine();
  if (!engine) return false;
  uint8_t replyLength = 0;
  return engine->Transact(0, nullptr, &replyLength, nullptr) == S_OK;
}

bool EngineServiceLink::StartKeepAlive() {
  if (!Engine()) return false;
  if (!done_.IsSet()) return true;
  if (keepAlive_.joinable()) keepAlive_.join();  // a pinger that ended by itself
  stop_.Reset();
  done_.Reset();
  keepAlive_ = std::thread([this] { KeepAliveThread(); });
  return true;
}

void EngineServiceLink::KeepAliveThread() {
  platform::SetCurrentThreadName("KeepAliveThread");
  bool ok = Ping();
  while (ok) {
    if (stop_.Wait(kKeepAliveMs)) {
      keepAliveResult_ = 0;
      done_.Set();
      return;
    }
    ok = Ping();
  }
  // A failed ping does not reconnect; the owner learns of it through its calls.
  keepAliveResult_ = 1;
  done_.Set();
}

void EngineServiceLink::Stop() {
  stop_.Set();
  ComPtr<IEngineLink> engine = Engine();
  // A ping or any other call stuck on the connection fails at once.
  if (engine) platform::AbortProxyConnection(engine.Get());
  if (keepAlive_.joinable()) keepAlive_.join();
  stop_.Reset();
  ComPtr<CLinkSink> sink;
  {
    std::lock_guard lock(engineMutex_);
    engine_.Reset();
    sink = std::move(sink_);
  }
  engine.Reset();
  if (sink) sink->Detach();
}

void EngineServiceLink::HandleFrame(const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) {
  if (frameCallback) {
    frameCallback(context, frame, reply);
    *replyLength = reply[2];
  }
  if (frameCallback2) frameCallback2(frame, reply);
  if (recordCallback) {
    FrameRecord record{};
    record.address = BusFrame::Address(frame);
    record.selector = BusFrame::Selector(frame);
    record.command = BusFrame::Command(frame);
    std::memcpy(record.data, frame + BusFrame::kPayload, sizeof record.data);
    recordCallback(&record);
    if (record.selector != 0) {
      reply[0] = 0;
      reply[1] = 0;
      reply[2] = 57;
      platform::WriteLe16(reply + 3, record.address);
      platform::WriteLe16(reply + 5, record.selector);
      reply[7] = record.replyByte;
      std::memcpy(reply + 8, record.data, sizeof record.data);
      std::memcpy(reply + 24, record.replyData, sizeof record.replyData);
      SetFrameChecksum(reply);
      *replyLength = 57;
    } else {
      reply[2] = 0;
      *replyLength = 0;
    }
  }
}
