// The process-wide side of the RPC: the connections alive in this process and
// the reaper, which joins a connection's threads once nobody uses it. Joining
// there, and never on a thread of the connection, lets the last reference go
// anywhere, a call-back of that very connection included.
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/com/rpc_connection.h"
#include "platform/sync/thread.h"

namespace platform::rpc::runtime {

namespace {

struct State {
  std::mutex m;
  std::condition_variable cv;
  std::condition_variable idle;
  ClassLookup lookup = nullptr;
  CallThreadStarter starter;
  std::vector<std::shared_ptr<Connection>> servers;
  std::map<std::string, size_t> perPeer;  // server connections admitted, by peer
  size_t slots[2] = {0, 0};               // their totals, by kind
  std::vector<std::shared_ptr<FdEvent>> endWatchers;
  std::vector<std::weak_ptr<Connection>> all;
  std::deque<std::function<void()>> queue;
  bool busy = false;
  bool started = false;
};

// Lives as long as the process: connections may be released during exit.
State& S() {
  static State* s = new State;
  return *s;
}

void ReaperMain() {
  SetCurrentThreadName("RPC reaper");
  State& s = S();
  std::unique_lock lock(s.m);
  for (;;) {
    s.cv.wait(lock, [&] { return !s.queue.empty(); });
    auto task = std::move(s.queue.front());
    s.queue.pop_front();
    s.busy = true;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    s.busy = false;
    if (s.queue.empty()) s.idle.notify_all();
  }
}

// At exit, the reaper finishes (for at most a moment) the connections already
// released, so that a program that lets go of its last proxy and returns from
// main does not end in the middle of closing it.
void FinishAtExit() {
  State& s = S();
  std::unique_lock lock(s.m);
  s.idle.wait_for(lock, std::chrono::seconds(2), [&] { return s.queue.empty() && !s.busy; });
}

void Push(std::function<void()> task) {
  State& s = S();
  std::lock_guard lock(s.m);
  if (!s.started) {
    s.started = true;
    std::thread(ReaperMain).detach();
  }
  s.queue.push_back(std::move(task));
  s.cv.notify_one();
}

}  // namespace

void SetClassLookup(ClassLookup lookup) {
  std::lock_guard lock(S().m);
  S().lookup = lookup;
}

ComPtr<IUnknown> LookupClass(const CLSID& clsid, ConnKind kind) {
  ClassLookup lookup;
  {
    std::lock_guard lock(S().m);
    lookup = S().lookup;
  }
  return lookup ? lookup(clsid, kind) : ComPtr<IUnknown>();
}

namespace {
size_t KindIndex(ConnKind kind) { return kind == ConnKind::kLocal ? 0 : 1; }
}  // namespace

bool ReservePeerSlot(ConnKind kind, const std::string& peer, const ConnectionCaps& caps, size_t* held) {
  State& s = S();
  std::lock_guard lock(s.m);
  auto it = s.perPeer.find(peer);
  const size_t mine = it == s.perPeer.end() ? 0 : it->second;
  if (held) *held = mine;
  size_t& total = s.slots[KindIndex(kind)];
  if ((caps.total && total >= caps.total) || (caps.perPeer && mine >= caps.perPeer)) return false;
  ++s.perPeer[peer];
  ++total;
  return true;
}

void ReleasePeerSlot(ConnKind kind, const std::string& peer) {
  State& s = S();
  std::lock_guard lock(s.m);
  auto it = s.perPeer.find(peer);
  if (it == s.perPeer.end()) return;
  if (--it->second == 0) s.perPeer.erase(it);
  --s.slots[KindIndex(kind)];
  for (const auto& ended : s.endWatchers) ended->Set();
}

void WatchConnectionEnds(const std::shared_ptr<FdEvent>& ended) {
  std::lock_guard lock(S().m);
  S().endWatchers.push_back(ended);
}

void UnwatchConnectionEnds(const std::shared_ptr<FdEvent>& ended) {
  std::lock_guard lock(S().m);
  std::erase(S().endWatchers, ended);
}

void AddServerConnection(std::shared_ptr<Connection> c) {
  std::lock_guard lock(S().m);
  S().servers.push_back(std::move(c));
}

size_t ServerConnectionCount() {
  std::lock_guard lock(S().m);
  return S().slots[0] + S().slots[1];
}

void OnDead(Connection* c) {
  Push([c] {
    std::shared_ptr<Connection> held;
    {
      State& s = S();
      std::lock_guard lock(s.m);
      auto& v = s.servers;
      auto it = std::find_if(v.begin(), v.end(), [c](const auto& p) { return p.get() == c; });
      if (it == v.end()) return;
      held = std::move(*it);
      v.erase(it);
    }
    // Its descriptors go with its place, not when the object goes: a sink
    // proxy the engine keeps may hold it, and the caps that bound the places
    // must bound what the process holds.
    held->ShutdownAndJoin();
    held->CloseTransport();
    held->GiveBackPlace();
  });
}

void SetCallThreadStarter(CallThreadStarter starter) {
  std::lock_guard lock(S().m);
  S().starter = std::move(starter);
}

std::thread StartCallThread(std::function<void()> body) {
  CallThreadStarter starter;
  {
    std::lock_guard lock(S().m);
    starter = S().starter;
  }
  return starter ? starter(std::move(body)) : std::thread(std::move(body));
}

void Track(const std::shared_ptr<Connection>& c) {
  // With the first connection, while the process runs (never while it ends):
  // OpenSSL registers its own clean-up at exit when it starts, so started
  // first it is cleaned up after the reaper has closed the connections.
  static std::once_flag atExit;
  std::call_once(atExit, [] {
    OPENSSL_init_ssl(0, nullptr);
    std::atexit(&FinishAtExit);
  });
  std::lock_guard lock(S().m);
  auto& v = S().all;
  std::erase_if(v, [](const auto& w) { return w.expired(); });
  v.push_back(c);
}

size_t DisconnectIdentity(IUnknown* identity) {
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(S().m);
    for (auto& w : S().all) {
      if (auto c = w.lock()) live.push_back(std::move(c));
    }
  }
  size_t n = 0;
  for (auto& c : live) n += c->DisconnectIdentity(identity);
  return n;
}

void Reap(Connection* c) {
  Push([c] { delete c; });
}

void Defer(std::function<void()> task) { Push(std::move(task)); }

void Flush() {
  State& s = S();
  std::unique_lock lock(s.m);
  s.idle.wait(lock, [&] { return s.queue.empty() && !s.busy; });
}

}  // namespace platform::rpc::runtime
