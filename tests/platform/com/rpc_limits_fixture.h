// A fake engine registered for local and remote clients, with the [Net] keys
// a test gives, and the clients that reach it: raw peers, TLS clients from
// any loopback source address, a PC's burst of keyed connects.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/rpc_connection.h"
#include "platform/com/rpc_settings.h"
#include "platform/ini/ini.h"
#include "platform/time/clock.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/platform/com/connect.h"
#include "tests/platform/com/raw_peer.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/platform/com/wait_for.h"
#include "tests/platform/test_support.h"

namespace testing_support {

using namespace platform;
using namespace platform::rpc;

constexpr char kKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Entries of a /proc/self directory ("fd": descriptors open in this
// process, "task": its threads).
inline size_t ProcEntries(const char* what) {
  size_t n = 0;
  if (DIR* d = ::opendir((std::string("/proc/self/") + what).c_str())) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}
// Descriptors open in this process (not the listing's own).
inline size_t OpenFiles() { return ProcEntries("fd") - 1; }
inline size_t Threads() { return ProcEntries("task"); }

// The engine's module list through a link: the link is being served.
inline bool Served(IEngineLink* link) {
  uint32_t count = 0;
  ModuleListEntry entries[kModuleListCapacity];
  return link && link->ListModules(0, &count, entries) == S_OK && count == 1;
}

class RpcLimits : public ::testing::Test {
 protected:
  // Registers the fake engine for local and remote clients with the [Net]
  // keys given (RemoteAccess and RemoteKeyFile are set here; any free port).
  void Register(const std::vector<std::pair<const char*, const char*>>& net = {}) {
    RegisterWith(net, [](RpcSettings s) { return s; });
  }
  // The same, with the settings read from the INI file changed by `adjust`
  // before the class is registered.
  template <class Adjust>
  void RegisterWith(const std::vector<std::pair<const char*, const char*>>& net, Adjust adjust) {
    const std::string ini = dir_.Path() + "/Vantoris.ini";
    keyFile_ = fake::WriteKeyFile(dir_.Path(), kKey);
    Ini::WriteString("Net", "RemoteAccess", "1", ini);
    Ini::WriteString("Net", "RemoteKeyFile", keyFile_, ini);
    for (const auto& [key, value] : net) Ini::WriteString("Net", key, value, ini);
    RpcSettings s = adjust(LoadRpcSettings(ini));
    s.remotePort = 0;  // any free port
    SetRpcSettings(s);
    ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory_.Get(), CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, &cookie_),
              S_OK);
    port_ = RemoteServerPort(cookie_);
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    RevokeClassObject(cookie_);
    links_.clear();
    peers_.clear();
    testing_support::FlushServerConnections();
    SetRpcSettings({});
  }
  std::shared_ptr<TlsContext> ClientContext() {
    std::vector<uint8_t> key;
    std::string why;
    return LoadPskKeyFile(keyFile_, &key, &why) ? MakeTlsContext(false, key, &why) : nullptr;
  }
  // The TLS transport of a connection from the address given, not yet handshaken.
  std::unique_ptr<IStreamTransport> TlsFrom(const char* source, const std::shared_ptr<TlsContext>& ctx) {
    int fd = ctx ? RawPeer::TcpFd(source, port_) : -1;
    return fd < 0 ? nullptr : MakeTlsTransport(fd, ctx, "127.0.0.1");
  }
  // A client of this engine on that transport (its handshake, hello and class).
  static ComPtr<IEngineLink> Finish(std::unique_ptr<IStreamTransport> t) {
    if (!t) return {};
    auto conn = Connection::Create(std::move(t), false, ConnKind::kRemote);
    ComPtr<IClassFactory> f;
    if (FAILED(conn->StartClient(10000)) ||
        FAILED(conn->GetClassObject(CLSID_Engine, IClassFactory::kIID, f.ReceiveVoid()))) {
      return {};
    }
    ComPtr<IEngineLink> link;
    f->CreateInstance(nullptr, IEngineLink::kIID, link.ReceiveVoid());
    return link;
  }
  // A TLS client of this engine whose connection comes from the address given.
  ComPtr<IEngineLink> ConnectFrom(const char* source) { return Finish(TlsFrom(source, ClientContext())); }
  // A PC's burst of keyed connects, as when a remote monitor opens all its
  // controls at once: each connection's first bytes are sent before the next
  // connect, or (afterTheBacklog) none until the server holds every connect
  // of the burst (or has refused one), as when its threads outrun their own
  // first bytes. Then all of them are finished at once. How many of them are
  // served; the links are kept, all of them at once.
  size_t ServedOfABurst(const char* from, size_t connects, bool afterTheBacklog = false) {
    std::optional<platform::test::LogCapture> log;  // (one capture at a time: the caller has none then)
    if (afterTheBacklog) log.emplace();
    const std::shared_ptr<TlsContext> ctx = ClientContext();
    if (!ctx) return 0;
    std::vector<std::unique_ptr<IStreamTransport>> burst;
    for (size_t i = 0; i < connects; ++i) {
      burst.push_back(TlsFrom(from, ctx));
      if (!burst.back()) return 0;
      if (!afterTheBacklog) burst.back()->Handshake(NowMs());  // its first bytes go out, nothing more yet
    }
    if (afterTheBacklog) {
      EXPECT_TRUE(WaitFor([&] {
        return runtime::ServerConnectionCount() >= connects || log->Contains("Connection refused: too many");
      }));
    }
    std::vector<std::future<ComPtr<IEngineLink>>> clients;
    for (auto& t : burst) {
      clients.push_back(std::async(std::launch::async, [t = std::move(t)]() mutable { return Finish(std::move(t)); }));
    }
    size_t served = 0;
    for (auto& client : clients) {
      ComPtr<IEngineLink> link = client.get();
      served += Served(link.Get()) ? 1 : 0;
      links_.push_back(std::move(link));
    }
    return served;
  }
  // Raw local peers that connect and say nothing, until the server holds n connections.
  void HoldLocal(size_t n) {
    while (runtime::ServerConnectionCount() < n) {
      peers_.push_back(RawPeer::Unix());
      ASSERT_TRUE(peers_.back());
      const size_t want = peers_.size();
      ASSERT_TRUE(WaitFor([&] { return runtime::ServerConnectionCount() >= std::min(want, n); }));
    }
  }

  testing_support::TempRunDir dir_;
  std::shared_ptr<fake::FakeEngineState> state_ = std::make_shared<fake::FakeEngineState>();
  ComPtr<IClassFactory> factory_ = fake::MakeFakeEngine(state_);
  uint32_t cookie_ = 0;
  uint16_t port_ = 0;
  std::string keyFile_;
  std::vector<std::unique_ptr<RawPeer>> peers_;
  std::vector<ComPtr<IEngineLink>> links_;
};

}  // namespace testing_support
