#include "platform/com/rpc_connection.h"

#include <algorithm>

#include "platform/com/rpc_stub.h"
#include "platform/log/log_hook.h"
#include "platform/sync/thread.h"

namespace platform::rpc {

namespace {
constexpr size_t kMaxCallThreads = 64;
constexpr int kHelloTimeoutMs = 10000;
constexpr HRESULT RPC_E_SERVERFAULT_HR = MakeHresult(0x80010105u);

bool ReadMessage(IStreamTransport& t, std::vector<uint8_t>* msg, int timeoutMs) {
  uint8_t head[4];
  if (!ReadExact(t, head, 4, timeoutMs)) return false;
  uint32_t n = ByteReader(head, sizeof head).U32();
  if (n == 0 || n > kMaxMessageBytes) return false;
  msg->resize(n);
  return ReadExact(t, msg->data(), n, timeoutMs);
}

void BeginReply(ByteWriter& w, uint32_t callId) {
  w.BeginMessage(MsgType::kReply);
  w.U32(callId);
}
}  // namespace

Connection::Connection(std::unique_ptr<IStreamTransport> transport, bool server, ConnKind kind)
    : transport_(std::move(transport)), server_(server), kind_(kind) {}

std::shared_ptr<Connection> Connection::Create(std::unique_ptr<IStreamTransport> transport, bool server,
                                               ConnKind kind) {
  std::shared_ptr<Connection> c(new Connection(std::move(transport), server, kind),
                                [](Connection* p) { runtime::Reap(p); });
  runtime::Track(c);
  return c;
}

Connection::~Connection() { ShutdownAndJoin(); }

std::string Connection::Peer() const { return transport_->PeerName(); }

HRESULT Connection::StartClient(int timeoutMs) {
  if (!transport_->Handshake(timeoutMs)) {
    PlatformLog('*', "RPC: t[Connection refused by the server] source[%s]", Peer().c_str());
    Die("handshake");
    return E_ACCESSDENIED;
  }
  ByteWriter w;
  w.BeginMessage(MsgType::kHello);
  w.U32(kProtocolMagic);
  w.U16(kProtocolVersionMin);
  w.U16(kProtocolVersionMax);
  std::vector<uint8_t> msg;
  if (!Send(w) || !ReadMessage(*transport_, &msg, timeoutMs)) {
    Die("hello");
    return RPC_S_SERVER_UNAVAILABLE_HR;
  }
  ByteReader r(msg.data(), msg.size());
  bool ok = r.U8() == static_cast<uint8_t>(MsgType::kHelloAck) && r.U32() == kProtocolMagic;
  uint16_t version = r.U16();
  if (!ok || !r.Ok() || version < kProtocolVersionMin || version > kProtocolVersionMax) {
    Die("version");
    return RPC_E_VERSION_MISMATCH;
  }
  reader_ = std::thread([this] { ReaderMain(); });
  return S_OK;
}

void Connection::StartServer() {
  reader_ = std::thread([this] { ReaderMain(); });
}

bool Connection::ServerHello() {
  if (!transport_->Handshake(kHelloTimeoutMs)) {
    PlatformLog('*', "RPC: t[Connection refused: wrong or missing key] source[%s]", Peer().c_str());
    return false;
  }
  std::vector<uint8_t> msg;
  if (!ReadMessage(*transport_, &msg, kHelloTimeoutMs)) return false;
  ByteReader r(msg.data(), msg.size());
  bool ok = r.U8() == static_cast<uint8_t>(MsgType::kHello) && r.U32() == kProtocolMagic;
  uint16_t lo = r.U16(), hi = r.U16();
  uint16_t chosen = 0;
  if (ok && r.Ok() && lo <= kProtocolVersionMax && hi >= kProtocolVersionMin) {
    chosen = std::min(hi, kProtocolVersionMax);
  }
  ByteWriter w;
  w.BeginMessage(MsgType::kHelloAck);
  w.U32(kProtocolMagic);
  w.U16(chosen);
  if (!Send(w) || chosen == 0) {
    PlatformLog('*', "RPC: t[Connection refused: protocol version] source[%s]", Peer().c_str());
    return false;
  }
  return true;
}

void Connection::ReaderMain() {
  SetCurrentThreadName("RPC reader");
  if (server_ && !ServerHello()) {
    Die("hello");
    runtime::OnDead(this);
    return;
  }
  std::vector<uint8_t> msg;
  while (!dead_) {
    if (!ReadMessage(*transport_, &msg, -1)) break;
    auto type = static_cast<MsgType>(msg[0]);
    switch (type) {
      case MsgType::kReply:
        RouteReply(std::move(msg));
        break;
      case MsgType::kCall:
        Post([this, m = std::move(msg)]() mutable { ServeCall(std::move(m)); });
        break;
      case MsgType::kQuery:
        Post([this, m = std::move(msg)]() mutable { ServeQuery(std::move(m)); });
        break;
      case MsgType::kGetClass:
        Post([this, m = std::move(msg)]() mutable { ServeGetClass(std::move(m)); });
        break;
      case MsgType::kRelease:
        Post([this, m = std::move(msg)]() mutable { ServeRelease(std::move(m)); });
        break;
      default:
        PlatformLog('*', "RPC: t[Protocol error, connection closed] source[%s]", Peer().c_str());
        Die("protocol");
        break;
    }
    msg = {};
  }
  Die("closed");
  runtime::OnDead(this);
}

void Connection::Post(std::function<void()> task) {
  std::lock_guard lock(workMutex_);
  if (stopping_) return;
  work_.push_back(std::move(task));
  if (idleWorkers_ == 0 && workers_.size() < kMaxCallThreads) {
    workers_.emplace_back([this] { WorkerMain(); });
  } else {
    workCv_.notify_one();
  }
}

void Connection::WorkerMain() {
  SetCurrentThreadName("RPC call");
  std::unique_lock lock(workMutex_);
  for (;;) {
    if (work_.empty()) {
      if (stopping_) return;
      ++idleWorkers_;
      workCv_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      --idleWorkers_;
      continue;
    }
    auto task = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // captured data goes before the lock is taken again
    lock.lock();
  }
}

bool Connection::Send(ByteWriter& w) {
  auto& bytes = w.Finish();
  std::lock_guard lock(writeMutex_);
  if (dead_) return false;
  if (!transport_->WriteAll(bytes.data(), bytes.size())) {
    dead_ = true;
    transport_->Shutdown();
    return false;
  }
  return true;
}

void Connection::Die(const char*) {
  dead_ = true;
  transport_->Shutdown();
  std::unordered_map<uint32_t, std::shared_ptr<Pending>> pending;
  {
    std::lock_guard lock(pendingMutex_);
    pending.swap(pending_);
  }
  for (auto& [id, p] : pending) {
    std::lock_guard lock(p->m);
    p->done = true;
    p->hr = RPC_E_DISCONNECTED;
    p->cv.notify_all();
  }
  // A dropped connection gives back every reference the peer held.
  if (!dropPosted_.exchange(true)) Post([this] { DropExports(); });
}

void Connection::Abort() { Die("aborted"); }

void Connection::DropExports() {
  std::unordered_map<uint64_t, ExportEntry> gone;
  {
    std::lock_guard lock(exportMutex_);
    gone.swap(exports_);
    exportIds_.clear();
  }
  gone.clear();  // releases, outside the lock
}

void Connection::ShutdownAndJoin() {
  std::lock_guard joinLock(joinMutex_);
  if (joined_) return;
  Die("shutdown");
  if (reader_.joinable()) reader_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(workMutex_);
    stopping_ = true;
    workCv_.notify_all();
  }
  // Workers finish the queued tasks (the drop of the exports among them), then end.
  for (;;) {
    {
      std::lock_guard lock(workMutex_);
      workers.swap(workers_);
    }
    if (workers.empty()) break;
    for (auto& t : workers) t.join();
    workers.clear();
  }
  {
    std::lock_guard lock(workMutex_);
    work_.clear();
  }
  DropExports();
  joined_ = true;
}

HRESULT Connection::Roundtrip(ByteWriter& w, uint32_t callId, std::vector<uint8_t>* reply) {
  auto p = std::make_shared<Pending>();
  {
    std::lock_guard lock(pendingMutex_);
    if (dead_) return RPC_E_DISCONNECTED;
    pending_[callId] = p;
  }
  if (!Send(w)) {
    {
      std::lock_guard lock(pendingMutex_);
      pending_.erase(callId);
    }
    Die("send");
    return RPC_E_DISCONNECTED;
  }
  std::unique_lock lock(p->m);
  p->cv.wait(lock, [&] { return p->done; });
  if (p->hr == RPC_E_DISCONNECTED && p->reply.empty()) return RPC_E_DISCONNECTED;
  *reply = std::move(p->reply);
  return S_OK;
}

void Connection::RouteReply(std::vector<uint8_t> msg) {
  ByteReader r(msg.data() + 1, msg.size() - 1);
  uint32_t callId = r.U32();
  std::shared_ptr<Pending> p;
  {
    std::lock_guard lock(pendingMutex_);
    auto it = pending_.find(callId);
    if (it == pending_.end()) return;
    p = std::move(it->second);
    pending_.erase(it);
  }
  std::lock_guard lock(p->m);
  p->reply = std::move(msg);
  p->hr = S_OK;
  p->done = true;
  p->cv.notify_all();
}

uint32_t Connection::BeginRequest(ByteWriter& w, MsgType type) {
  uint32_t callId = NextCallId();
  w.BeginMessage(type);
  w.U32(callId);
  return callId;
}

// What follows the type and call id of a reply; a reply too short fails to read.
ByteReader Connection::ReplyBody(const std::vector<uint8_t>& reply) {
  return reply.size() < 5 ? ByteReader(nullptr, 0) : ByteReader(reply.data() + 5, reply.size() - 5);
}

HRESULT Connection::GetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  *out = nullptr;
  ByteWriter w;
  uint32_t callId = BeginRequest(w, MsgType::kGetClass);
  w.Guid(clsid);
  w.Guid(iid);
  std::vector<uint8_t> reply;
  if (HRESULT hr = Roundtrip(w, callId, &reply); FAILED(hr)) return hr;
  ByteReader r = ReplyBody(reply);
  HRESULT hr = r.I32();
  uint64_t id = r.U64();
  if (!r.Ok()) return RPC_E_INVALID_DATA;
  if (FAILED(hr) || id == 0) return FAILED(hr) ? hr : E_NOINTERFACE;
  return Import(id, iid, out);
}

HRESULT Connection::Call(uint64_t id, const IID& iid, uint16_t method, void* const* args) {
  const InterfaceDesc* d = FindInterface(iid);
  if (!d || method >= d->methods.size()) return RPC_E_INVALIDMETHOD;
  const MethodDesc& m = d->methods[method];
  ByteWriter w;
  uint32_t callId = BeginRequest(w, MsgType::kCall);
  w.U64(id);
  w.Guid(iid);
  w.U16(method);
  EncodeArgs(*this, m, args, w);
  std::vector<uint8_t> reply;
  HRESULT hr = Roundtrip(w, callId, &reply);
  ByteReader r = ReplyBody(reply);
  if (SUCCEEDED(hr)) hr = r.I32();
  if (reply.empty() || !DecodeResults(*this, m, args, r)) {
    // Out arguments read as "nothing came": the same as a call that failed at once.
    ByteReader none(nullptr, 0);
    DecodeResults(*this, m, args, none);
    return FAILED(hr) ? hr : RPC_E_INVALID_DATA;
  }
  return hr;
}

HRESULT Connection::Query(uint64_t id, const IID& iid, void** out) {
  *out = nullptr;
  if (!FindInterface(iid)) return E_NOINTERFACE;
  ByteWriter w;
  uint32_t callId = BeginRequest(w, MsgType::kQuery);
  w.U64(id);
  w.Guid(iid);
  std::vector<uint8_t> reply;
  if (HRESULT hr = Roundtrip(w, callId, &reply); FAILED(hr)) return hr;
  ByteReader r = ReplyBody(reply);
  HRESULT hr = r.I32();
  if (!r.Ok()) return RPC_E_INVALID_DATA;
  if (FAILED(hr)) return hr;
  return Import(id, iid, out);
}

void Connection::ReleaseRemote(uint64_t id) {
  if (dead_) return;
  ByteWriter w;
  w.BeginMessage(MsgType::kRelease);
  w.U64(id);
  w.U32(1);
  Send(w);
}

uint64_t Connection::Export(IUnknown* p) {
  ComPtr<IUnknown> identity = IdentityOf(p);
  std::lock_guard lock(exportMutex_);
  auto it = exportIds_.find(identity.Get());
  if (it != exportIds_.end()) {
    ++exports_[it->second].remoteRefs;
    return it->second;
  }
  uint64_t id = nextExportId_++;
  exportIds_[identity.Get()] = id;
  exports_[id] = ExportEntry{std::move(identity), 1};
  return id;
}

HRESULT Connection::Import(uint64_t id, const IID& iid, void** out) {
  *out = nullptr;
  const InterfaceDesc* d = FindInterface(iid);
  if (!d) {
    ReleaseRemote(id);
    return E_NOINTERFACE;
  }
  *out = d->makeProxy(shared_from_this(), id);
  return S_OK;
}

ComPtr<IUnknown> Connection::FindExport(uint64_t id) {
  std::lock_guard lock(exportMutex_);
  auto it = exports_.find(id);
  return it == exports_.end() ? ComPtr<IUnknown>() : it->second.identity;
}

size_t Connection::DisconnectIdentity(IUnknown* identity) {
  ExportEntry gone;
  {
    std::lock_guard lock(exportMutex_);
    auto it = exportIds_.find(identity);
    if (it == exportIds_.end()) return 0;
    auto e = exports_.find(it->second);
    gone = std::move(e->second);
    exports_.erase(e);
    exportIds_.erase(it);
  }
  return gone.remoteRefs;
}

size_t Connection::ExportCount() const {
  std::lock_guard lock(exportMutex_);
  return exports_.size();
}

void Connection::ServeCall(std::vector<uint8_t> msg) {
  ByteReader r(msg.data() + 1, msg.size() - 1);
  uint32_t callId = r.U32();
  uint64_t id = r.U64();
  GUID iid = r.Guid();
  uint16_t method = r.U16();
  ByteWriter w;
  BeginReply(w, callId);
  const InterfaceDesc* d = r.Ok() ? FindInterface(iid) : nullptr;
  if (!d || method >= d->methods.size()) {
    w.I32(RPC_E_INVALIDMETHOD);
    Send(w);
    return;
  }
  const MethodDesc& m = d->methods[method];
  HRESULT hr;
  ByteWriter results;
  {
    // Arguments are unpacked even for a gone object, so that interface
    // pointers among them give their references back.
    StubFrame frame;
    if (!frame.Decode(*this, m, r)) {
      hr = RPC_E_INVALID_DATA;
    } else if (ComPtr<IUnknown> identity = FindExport(id); !identity) {
      hr = RPC_E_DISCONNECTED;
    } else {
      ComPtr<IUnknown> itf;
      hr = identity->QueryInterface(iid, itf.ReceiveVoid());
      if (SUCCEEDED(hr)) {
        try {
          hr = m.invoke(itf.Get(), frame.Args());
        } catch (...) {
          PlatformLog('*', "RPC: t[Exception in a served call] m[%s::%s]", d->name, m.name);
          hr = RPC_E_SERVERFAULT_HR;
        }
      }
    }
    frame.EncodeResults(*this, results);
  }
  w.I32(hr);
  auto& body = results.Data();
  w.Bytes(body.data(), body.size());
  Send(w);
}

void Connection::ServeQuery(std::vector<uint8_t> msg) {
  ByteReader r(msg.data() + 1, msg.size() - 1);
  uint32_t callId = r.U32();
  uint64_t id = r.U64();
  GUID iid = r.Guid();
  HRESULT hr = RPC_E_DISCONNECTED;
  if (!r.Ok()) {
    hr = RPC_E_INVALID_DATA;
  } else if (ComPtr<IUnknown> identity = FindExport(id)) {
    ComPtr<IUnknown> itf;
    hr = identity->QueryInterface(iid, itf.ReceiveVoid());
    if (SUCCEEDED(hr) && !FindInterface(iid)) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
      std::lock_guard lock(exportMutex_);
      auto it = exports_.find(id);
      if (it == exports_.end()) {
        hr = RPC_E_DISCONNECTED;
      } else {
        ++it->second.remoteRefs;
      }
    }
  }
  ByteWriter w;
  BeginReply(w, callId);
  w.I32(hr);
  Send(w);
}

void Connection::ServeGetClass(std::vector<uint8_t> msg) {
  ByteReader r(msg.data() + 1, msg.size() - 1);
  uint32_t callId = r.U32();
  CLSID clsid = r.Guid();
  IID iid = r.Guid();
  HRESULT hr = REGDB_E_CLASSNOTREG;
  uint64_t id = 0;
  if (r.Ok() && server_) {
    if (ComPtr<IUnknown> object = runtime::LookupClass(clsid, kind_)) {
      ComPtr<IUnknown> itf;
      hr = object->QueryInterface(iid, itf.ReceiveVoid());
      if (SUCCEEDED(hr) && !FindInterface(iid)) hr = E_NOINTERFACE;
      if (SUCCEEDED(hr)) id = Export(itf.Get());
    }
  }
  ByteWriter w;
  BeginReply(w, callId);
  w.I32(hr);
  w.U64(id);
  Send(w);
}

void Connection::ServeRelease(std::vector<uint8_t> msg) {
  ByteReader r(msg.data() + 1, msg.size() - 1);
  uint64_t id = r.U64();
  uint32_t count = r.U32();
  if (!r.Ok()) return;
  ComPtr<IUnknown> gone;
  {
    std::lock_guard lock(exportMutex_);
    auto it = exports_.find(id);
    if (it == exports_.end()) return;
    it->second.remoteRefs -= std::min(count, it->second.remoteRefs);
    if (it->second.remoteRefs == 0) {
      gone = std::move(it->second.identity);
      exportIds_.erase(gone.Get());
      exports_.erase(it);
    }
  }
}

// --- proxies ------------------------------------------------------------------

ProxyCore::~ProxyCore() { conn_->ReleaseRemote(id_); }

HRESULT ProxyCore::Invoke(const IID& iid, uint16_t method, void* const* args) {
  return conn_->Call(id_, iid, method, args);
}

HRESULT ProxyCore::RemoteQuery(const IID& iid, void** out) { return conn_->Query(id_, iid, out); }

ProxyCore* AsProxy(IUnknown* p) {
  if (!p) return nullptr;
  void* core = nullptr;
  if (FAILED(p->QueryInterface(kIID_ProxyCore, &core)) || !core) return nullptr;
  p->Release();  // the proxy stays alive through the caller's own reference
  return static_cast<ProxyCore*>(core);
}

}  // namespace platform::rpc
