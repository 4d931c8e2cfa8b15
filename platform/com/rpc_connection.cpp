#include "platform/com/rpc_connection.h"

#include <algorithm>
#include <system_error>

#include "platform/com/class_registry.h"
#include "platform/com/rpc_message_reader.h"
#include "platform/com/rpc_stub.h"
#include "platform/log/log_hook.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"

namespace platform::rpc {

namespace {
constexpr size_t kMaxCallThreads = 64;
constexpr HRESULT RPC_E_SERVERFAULT_HR = MakeHresult(0x80010105u);

void BeginReply(ByteWriter& w, uint32_t callId) {
  w.BeginMessage(MsgType::kReply);
  w.U32(callId);
}

thread_local int64_t t_callDeadlineMs = kInfinite;

// The earlier of two deadlines (kInfinite is the latest).
int64_t Earlier(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}
}  // namespace

int64_t CallDeadline() { return t_callDeadlineMs; }
void SetCallDeadline(int64_t deadlineMs) { t_callDeadlineMs = deadlineMs; }

Connection::Connection(std::unique_ptr<IStreamTransport> transport, bool server, ConnKind kind)
    : transport_(std::move(transport)), server_(server), kind_(kind) {
  // Starting a call thread never has to grow the list (which could fail with
  // the thread already running).
  workers_.reserve(kMaxCallThreads);
}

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
  const int64_t deadline = DeadlineAfter(timeoutMs);
  if (!transport_->Handshake(deadline)) {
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
  if (!Send(w) || ReadMessage(*transport_, &msg, deadline) != ReadStatus::kOk) {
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
  greeted_ = true;
  return StartReader() ? S_OK : E_OUTOFMEMORY;
}

bool Connection::StartServer(ServerAdmission admission) {
  admission_ = std::move(admission);
  return StartReader();
}

bool Connection::StartReader() {
  // A server's reader can fail its hello and have the reaper join the
  // connection before this assignment is done: the join waits for it here,
  // else it would find no thread, and the connection would end with its reader
  // still joinable.
  std::lock_guard joinLock(joinMutex_);
  if (joined_) return false;
  try {
    reader_ = std::thread([this] { ReaderMain(); });
  } catch (const std::system_error&) {
    Die("no thread");
    return false;
  }
  return true;
}

void Connection::LogPeer(const char* cause, const char* text) {
  const std::string& peer = admission_.peer.empty() ? Peer() : admission_.peer;
  if (PeerLogDue(cause, peer)) PlatformLog('*', "RPC: t[%s] source[%s]", text, Peer().c_str());
}

bool Connection::ServerHello() {
  const int64_t deadline = admission_.helloDeadlineMs;
  if (!transport_->Handshake(deadline)) {
    // Ended by this process (an address with fewer connections took its
    // place, or the process stops): no fault of the peer's to tell.
    if (dead_) return false;
    if (deadline >= 0 && NowMs() >= deadline) {
      LogPeer("hello", "Connection closed: no hello in time");
    } else {
      // Anyone can connect and send a byte that is no key: logged once a
      // minute per address, as the other refusals, or a flood of them would
      // cut every other line out of the log.
      LogPeer("key", "Connection refused: wrong or missing key");
    }
    return false;
  }
  std::vector<uint8_t> msg;
  if (ReadStatus status = ReadMessage(*transport_, &msg, deadline); status != ReadStatus::kOk) {
    if (status == ReadStatus::kTimedOut) LogPeer("hello", "Connection closed: no hello in time");
    return false;
  }
  ByteReader r(msg.data(), msg.size());
  bool ok = r.U8() == static_cast<uint8_t>(MsgType::kHello) && r.U32() == kProtocolMagic;
  uint16_t lo = r.U16(), hi = r.U16();
  uint16_t chosen = 0;
  if (ok && r.Ok() && lo <= kProtocolVersionMax && hi >= kProtocolVersionMin) {
    chosen = std::min(hi, kProtocolVersionMax);
  }
  // Read and checked: the key is shown, the handshake slot free for the
  // address's next connection before the client can act on the answer.
  if (chosen != 0) admission_.slot.Leave();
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
  if (server_) {
    if (!ServerHello()) {
      // Still without the key until the reaper has closed it and its place
      // goes back: a flood of failing connects holds no more than its bound.
      admission_.slot.Fail();
      Die("hello");
      runtime::OnDead(this);
      return;
    }
    greeted_ = true;
  }
  std::vector<uint8_t> msg;
  while (!dead_) {
    ReadStatus status = ReadMessage(*transport_, &msg, kInfinite);
    if (status == ReadStatus::kTimedOut) LogPeer("slow", "Connection closed: a message was not completed in time");
    if (status == ReadStatus::kBadLength) LogPeer("protocol", "Protocol error, connection closed");
    if (status != ReadStatus::kOk) break;
    auto type = static_cast<MsgType>(msg[0]);
    switch (type) {
      case MsgType::kReply:
        RouteReply(std::move(msg));
        break;
      case MsgType::kCall:
        PostServed(&Connection::ServeCall, std::move(msg));
        break;
      case MsgType::kQuery:
        PostServed(&Connection::ServeQuery, std::move(msg));
        break;
      case MsgType::kGetClass:
        PostServed(&Connection::ServeGetClass, std::move(msg));
        break;
      case MsgType::kRelease: {
        // A lost release would keep the object, and whatever it holds, for
        // the life of the connection: without a thread it runs here.
        auto shared = std::make_shared<std::vector<uint8_t>>(std::move(msg));
        Post([this, shared] { ServeRelease(std::move(*shared)); }, [this, shared] { ServeRelease(std::move(*shared)); });
        break;
      }
      default:
        LogPeer("protocol", "Protocol error, connection closed");
        Die("protocol");
        break;
    }
    msg = {};
  }
  Die("closed");
  runtime::OnDead(this);
}

void Connection::PostServed(void (Connection::*serve)(std::vector<uint8_t>, HRESULT), std::vector<uint8_t> msg) {
  auto shared = std::make_shared<std::vector<uint8_t>>(std::move(msg));
  Post([this, serve, shared] { (this->*serve)(std::move(*shared), S_OK); },
       [this, serve, shared] { (this->*serve)(std::move(*shared), RPC_E_SERVERCALL_RETRYLATER); });
}

void Connection::Post(std::function<void()> task, std::function<void()> withoutThread) {
  {
    std::lock_guard lock(workMutex_);
    if (stopping_) return;
    bool queued = false;
    try {
      work_.push_back(std::move(task));
      queued = true;
      if (idleWorkers_ > 0 || workers_.size() >= kMaxCallThreads) {
        workCv_.notify_one();
        return;
      }
      workers_.push_back(runtime::StartCallThread([this] { WorkerMain(); }));
      threadFailureLogged_ = false;
      return;
    } catch (const std::exception& e) {
      // No thread (a process or cgroup limit, or no memory): the connection
      // and the process go on.
      if (!threadFailureLogged_) {
        threadFailureLogged_ = true;
        PlatformLog('*', "RPC: t[A call thread cannot be started] e[%s] calls[%zu] source[%s]", e.what(),
                    workers_.size(), Peer().c_str());
      }
      if (queued && !workers_.empty()) {
        workCv_.notify_one();  // the task waits for one of the connection's threads
        return;
      }
      // Nobody takes from the queue while the connection has no thread.
      if (queued) work_.pop_back();
    }
  }
  withoutThread();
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

bool Connection::Send(ByteWriter& w, int64_t deadlineMs) {
  auto& bytes = w.Finish();
  // Counted from before the wait for the write lock: a writer stuck behind
  // another one that waits for a client that stopped reading is not held
  // for longer either.
  const int64_t deadline = server_ ? Earlier(deadlineMs, DeadlineAfter(kPeerDeadlineMs)) : deadlineMs;
  std::lock_guard lock(writeMutex_);
  if (dead_) return false;
  if (!transport_->WriteAll(bytes.data(), bytes.size(), deadline)) {
    if (deadline >= 0 && NowMs() >= deadline) {
      writeTimedOut_ = true;
      LogPeer("write", "Connection closed: the peer did not take a message in time");
    }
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
    p->hr = writeTimedOut_ ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
    p->cv.notify_all();
  }
  // A dropped connection gives back every reference the peer held. One that
  // never finished its hello exported nothing: no call thread is started
  // for it (a flood of them would cost one thread each).
  if (greeted_ && !dropPosted_.exchange(true)) Post([this] { DropExports(); }, [this] { DropExports(); });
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

void Connection::CloseTransport() { transport_->Close(); }

void Connection::GiveBackPlace() {
  runtime::ReleasePeerSlot(kind_, admission_.peer);
  admission_.slot.Leave();
}

HRESULT Connection::Roundtrip(ByteWriter& w, uint32_t callId, std::vector<uint8_t>* reply) {
  const int64_t deadline = CallDeadline();
  auto p = std::make_shared<Pending>();
  {
    std::lock_guard lock(pendingMutex_);
    if (dead_) return writeTimedOut_ ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
    pending_[callId] = p;
  }
  if (!Send(w, deadline)) {
    {
      std::lock_guard lock(pendingMutex_);
      pending_.erase(callId);
    }
    Die("send");
    return writeTimedOut_ ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
  }
  std::unique_lock lock(p->m);
  if (!WaitUntil(lock, p->cv, deadline, [&] { return p->done; })) {
    // Given up: a late reply finds no caller and is dropped; the connection stays.
    lock.unlock();
    {
      std::lock_guard pendingLock(pendingMutex_);
      pending_.erase(callId);
    }
    lock.lock();
    if (!p->done) return RPC_E_TIMEOUT;
  }
  if (FAILED(p->hr) && p->reply.empty()) return p->hr;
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

void Connection::ServeCall(std::vector<uint8_t> msg, HRESULT refuse) {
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
    } else if (FAILED(refuse)) {
      hr = refuse;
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

void Connection::ServeQuery(std::vector<uint8_t> msg, HRESULT refuse) {
  ByteReader r(msg.data() + 1, msg.size() - 1);
  uint32_t callId = r.U32();
  uint64_t id = r.U64();
  GUID iid = r.Guid();
  HRESULT hr = RPC_E_DISCONNECTED;
  if (!r.Ok()) {
    hr = RPC_E_INVALID_DATA;
  } else if (FAILED(refuse)) {
    hr = refuse;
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

void Connection::ServeGetClass(std::vector<uint8_t> msg, HRESULT refuse) {
  ByteReader r(msg.data() + 1, msg.size() - 1);
  uint32_t callId = r.U32();
  CLSID clsid = r.Guid();
  IID iid = r.Guid();
  HRESULT hr = FAILED(refuse) ? refuse : REGDB_E_CLASSNOTREG;
  uint64_t id = 0;
  if (r.Ok() && server_ && SUCCEEDED(refuse)) {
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
