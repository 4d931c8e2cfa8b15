// Table-driven marshalling. Each remotable interface is described once: its
// methods, the kind of each argument, and a thunk that calls the real method.
// Proxies pack the caller's arguments by the table; the stub unpacks them into
// local storage by the same table and calls the thunk. Adding an interface is a
// table, a proxy class of one-line methods and a line in the interface list.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/com/unknown.h"

namespace platform::rpc {

class Connection;

enum class Param : uint8_t {
  kU8,             // uint8_t by value
  kU32,            // uint32_t (or BOOL) by value
  kGuid,           // const GUID& (the IID of kOutInterface)
  kInBytes,        // const uint8_t*, may be null; count = value of `linked`, at most `size`
  kInString,       // const char*, may be null
  kInInterface,    // interface pointer of type *iid, may be null
  kInOutU8,        // uint8_t*, may be null: its value travels both ways
  kOutU32,         // uint32_t*, may be null
  kOutBytes,       // uint8_t* (or a record), may be null: `size` bytes come back
  kOutArray,       // records of `size` bytes, may be null: count in kOutU32 `linked`, at most `maxCount`
  kOutTaskString,  // char**, may be null: a task-allocated text or null comes back
  kOutInterface,   // void**, may be null: an interface of the IID in kGuid `linked`
};

struct ParamDesc {
  Param kind;
  uint16_t size = 0;
  int8_t linked = -1;
  uint16_t maxCount = 0;
  const IID* iid = nullptr;
};

// args[i] points at the i-th argument as the method received it.
using StubThunk = HRESULT (*)(IUnknown* itf, void* const* args);

struct MethodDesc {
  const char* name;
  std::span<const ParamDesc> params;
  StubThunk invoke;
};

struct InterfaceDesc {
  const IID* iid;
  const char* name;
  std::span<const MethodDesc> methods;  // in slot order after IUnknown's three
  // A proxy for object `id` on the connection, holding one remote reference.
  IUnknown* (*makeProxy)(std::shared_ptr<Connection> connection, uint64_t id);
};

// The interfaces this process can marshal. Descriptions live in this library,
// never in a plug-in that may be unloaded while a proxy exists.
const InterfaceDesc* FindInterface(const IID& iid);

template <class T>
T& Arg(void* const* args, int i) {
  return *static_cast<T*>(args[i]);
}

// Base of every proxy: the connection, the remote object and one remote
// reference, given back when the last local reference goes.
class ProxyCore {
 public:
  ProxyCore(std::shared_ptr<Connection> c, uint64_t id) : conn_(std::move(c)), id_(id) {}
  virtual ~ProxyCore();
  Connection& Conn() const { return *conn_; }
  const std::shared_ptr<Connection>& ConnPtr() const { return conn_; }
  uint64_t Id() const { return id_; }

 protected:
  HRESULT Invoke(const IID& iid, uint16_t method, void* const* args);
  HRESULT RemoteQuery(const IID& iid, void** out);

 private:
  std::shared_ptr<Connection> conn_;
  uint64_t id_;
};

// Asks an interface pointer for its ProxyCore; null for a local object.
ProxyCore* AsProxy(IUnknown* p);
// A private identity by which a proxy answers AsProxy.
constexpr IID kIID_ProxyCore{0x7A9E0001, 0x5E1B, 0x4C3D, {0x9A, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};

template <class Itf>
class Proxy : public Itf, public ProxyCore {
 public:
  using ProxyCore::ProxyCore;
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == Itf::kIID || iid == IUnknown::kIID) {
      *out = static_cast<Itf*>(this);
    } else if (iid == kIID_ProxyCore) {
      *out = static_cast<ProxyCore*>(this);
    } else {
      return RemoteQuery(iid, out);
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG Release() override {
    ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  HRESULT Call(uint16_t method, void* const* args) { return Invoke(Itf::kIID, method, args); }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace platform::rpc
