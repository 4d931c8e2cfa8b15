// The marshalling tables of the interfaces the system passes between processes.
#include <array>

#include "platform/com/engine_interfaces.h"
#include "platform/com/rpc_marshal.h"
#include "platform/com/script_server.h"

namespace platform::rpc {
namespace {

using P = Param;

// --- IClassFactory --------------------------------------------------------

constexpr ParamDesc kCreateInstance[] = {
    {P::kInInterface, 0, -1, 0, &IUnknown::kIID}, {P::kGuid}, {P::kOutInterface, 0, 1}};
// LockServer's BOOL travels as a 32-bit value, and the stub reads it back as BOOL from slot 0.
constexpr ParamDesc kLockServer[] = {{P::kU32}};
// Each stub's place in this table is the index the proxy passes to Call: CreateInstance is 0 and
// LockServer 1, so reordering entries here must be matched in ClassFactoryProxy.
const MethodDesc kClassFactoryMethods[] = {
    {"CreateInstance", kCreateInstance,
     [](IUnknown* p, void* const* a) {
       // Each Arg index matches the same parameter's position in kCreateInstance and in the
       // proxy's argument array; the GUID is read by value and bound to the method's const IID&.
       return static_cast<IClassFactory*>(p)->CreateInstance(Arg<IUnknown*>(a, 0), Arg<GUID>(a, 1),
                                                              Arg<void**>(a, 2));
     }},
    {"LockServer", kLockServer,
     [](IUnknown* p, void* const* a) { return static_cast<IClassFactory*>(p)->LockServer(Arg<BOOL>(a, 0)); }},
};

// Implements IClassFactory by packing each call's arguments into an array and sending it through
// Call, indexed by the method's place in kClassFactoryMethods.
class ClassFactoryProxy final : public Proxy<IClassFactory> {
 public:
  using Proxy::Proxy;
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    // The out pointer is cleared first, so a caller sees null on every failure, including the
    // aggregation refusal below that never reaches Call.
    if (out) *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;  // aggregation never crosses a process
    // Addresses of the arguments, in kCreateInstance's order; the IID is already a reference, so
    // its own address fills slot 1 rather than the address of a local.
    void* a[] = {&outer, const_cast<IID*>(&iid), &out};
    return Call(0, a);
  }
  HRESULT LockServer(BOOL lock) override {
    void* a[] = {&lock};
    return Call(1, a);
  }
};

// --- IEngineSink ------------------------------------------------------------

constexpr ParamDesc kFrameCall[] = {
    {P::kU8}, {P::kInBytes, kEngineBufferSize, 0}, {P::kInOutU8}, {P::kOutBytes, kEngineBufferSize}};
// Reserved takes index 0 with an empty parameter table, which puts OnFrame at index 1;
// EngineSinkProxy's Call indices rely on that order.
const MethodDesc kSinkMethods[] = {
    {"Reserved", {},
     [](IUnknown* p, void* const*) { return static_cast<IEngineSink*>(p)->Reserved(); }},
    {"OnFrame", kFrameCall,
     [](IUnknown* p, void* const* a) {
       // OnFrame and IEngineLink's Transact share kFrameCall, so both marshal the same four
       // parameters in the same order.
       return static_cast<IEngineSink*>(p)->OnFrame(Arg<uint8_t>(a, 0), Arg<const uint8_t*>(a, 1),
                                                    Arg<uint8_t*>(a, 2), Arg<uint8_t*>(a, 3));
     }},
};

class EngineSinkProxy final : public Proxy<IEngineSink> {
 public:
  using Proxy::Proxy;
  // No arguments: the null array matches Reserved's empty parameter table.
  HRESULT Reserved() override { return Call(0, nullptr); }
  HRESULT OnFrame(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) override {
    // Each slot holds the address of a parameter variable, pointers included, matching how the
    // stub reads them back with Arg<const uint8_t*> and Arg<uint8_t*>.
    void* a[] = {&length, &frame, &replyLength, &reply};
    return Call(1, a);
  }
};

// --- IEngineLink ------------------------------------------------------------

constexpr ParamDesc kMapAddress[] = {{P::kU32}, {P::kU32}, {P::kInInterface, 0, -1, 0, &IEngineSink::kIID}};
// The status crosses as a block of sizeof(ModuleStatusWords) bytes.
constexpr ParamDesc kGetModuleStatus[] = {{P::kU32}, {P::kOutBytes, sizeof(ModuleStatusWords)}};
constexpr ParamDesc kListModules[] = {
    {P::kU32}, {P::kOutU32}, {P::kOutArray, sizeof(ModuleListEntry), 1, kModuleListCapacity}};
// Indices 0 to 3 here are the ones EngineLinkProxy passes to Call: MapAddress, Transact,
// GetModuleStatus, ListModules.
const MethodDesc kLinkMethods[] = {
    {"MapAddress", kMapAddress,
     [](IUnknown* p, void* const* a) {
       // The sink arrives as an interface parameter, typed in kMapAddress by IEngineSink::kIID.
       return static_cast<IEngineLink*>(p)->MapAddress(Arg<uint32_t>(a, 0), Arg<uint32_t>(a, 1),
                                                       Arg<IEngineSink*>(a, 2));
     }},
    {"Transact", kFrameCall,
     [](IUnknown* p, void* const* a) {
       return static_cast<IEngineLink*>(p)->Transact(Arg<uint8_t>(a, 0), Arg<const uint8_t*>(a, 1),
                                                     Arg<uint8_t*>(a, 2), Arg<uint8_t*>(a, 3));
     }},
    {"GetModuleStatus", kGetModuleStatus,
     [](IUnknown* p, void* const* a) {
       return static_cast<IEngineLink*>(p)->GetModuleStatus(Arg<uint32_t>(a, 0), Arg<ModuleStatusWords*>(a, 1));
     }},
    {"ListModules", kListModules,
     [](IUnknown* p, void* const* a) {
       return static_cast<IEngineLink*>(p)->ListModules(Arg<uint32_t>(a, 0), Arg<uint32_t*>(a, 1),
                                                        Arg<ModuleListEntry*>(a, 2));
     }},
};

class EngineLinkProxy final : public Proxy<IEngineLink> {
 public:
  using Proxy::Proxy;
  HRESULT MapAddress(uint32_t address, uint32_t flags, IEngineSink* sink) override {
    void* a[] = {&address, &flags, &sink};
    return Call(0, a);
  }
  HRESULT Transact(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) override {
    void* a[] = {&length, &frame, &replyLength, &reply};
    return Call(1, a);
  }
  HRESULT GetModuleStatus(uint32_t address, ModuleStatusWords* status) override {
    void* a[] = {&address, &status};
    return Call(2, a);
  }
  // The reserved value is still sent as slot 0, so the remaining slots keep kListModules' order.
  HRESULT ListModules(uint32_t reserved, uint32_t* count, ModuleListEntry* entries) override {
    void* a[] = {&reserved, &count, &entries};
    return Call(3, a);
  }
};

// --- IEngineProperties -----------------------------------------------------------

constexpr ParamDesc kGetProperties[] = {{P::kInString}, {P::kOutTaskString}};
const MethodDesc kPropertiesMethods[] = {
    {"GetProperties", kGetProperties,
     [](IUnknown* p, void* const* a) {
       return static_cast<IEngineProperties*>(p)->GetProperties(Arg<const char*>(a, 0), Arg<char**>(a, 1));
     }},
};

class EnginePropertiesProxy final : public Proxy<IEngineProperties> {
 public:
  using Proxy::Proxy;
  // The query goes as an input string and text as the kOutTaskString output, in slots 0 and 1.
  HRESULT GetProperties(const char* query, char** text) override {
    void* a[] = {&query, &text};
    return Call(0, a);
  }
};

// --- IScriptServer ----------------------------------------------------------------

constexpr ParamDesc kRunEvent[] = {{P::kInString}, {P::kInString}, {P::kU32}};
const MethodDesc kScriptServerMethods[] = {
    {"RunEvent", kRunEvent,
     [](IUnknown* p, void* const* a) {
       return static_cast<IScriptServer*>(p)->RunEvent(Arg<const char*>(a, 0), Arg<const char*>(a, 1),
                                                       Arg<uint32_t>(a, 2));
     }},
};

class ScriptServerProxy final : public Proxy<IScriptServer> {
 public:
  using Proxy::Proxy;
  // Event name, parameters and flags fill slots 0 to 2, the order of kRunEvent and of the stub's
  // Arg indices.
  HRESULT RunEvent(const char* event, const char* parameters, uint32_t flags) override {
    void* a[] = {&event, &parameters, &flags};
    return Call(0, a);
  }
};

// IUnknown has an empty method table, so this proxy adds nothing beyond what Proxy provides.
class UnknownProxy final : public Proxy<IUnknown> {
 public:
  using Proxy::Proxy;
};

}  // namespace

// Returns the marshalling description for an IID, or null when the interface is not listed here,
// so a caller must handle interfaces that cannot cross a process.
const InterfaceDesc* FindInterface(const IID& iid) {
  // Built once, on the first call, as a function-local static; each entry pairs an IID and a name
  // with its method table and a factory that makes a proxy bound to the given connection and id.
  static const InterfaceDesc kAll[] = {
      {&IUnknown::kIID, "IUnknown", {},
       [](std::shared_ptr<Connection> c, uint64_t id) -> IUnknown* { return new UnknownProxy(std::move(c), id); }},
      {&IClassFactory::kIID, "IClassFactory", kClassFactoryMethods,
       [](std::shared_ptr<Connection> c, uint64_t id) -> IUnknown* {
         // The new proxy is converted through its interface first, so the IUnknown* handed back is
         // that interface's own base, the pointer a static_cast back to the interface expects.
         return static_cast<IClassFactory*>(new ClassFactoryProxy(std::move(c), id));
       }},
      {&IEngineLink::kIID, "IEngineLink", kLinkMethods,
       [](std::shared_ptr<Connection> c, uint64_t id) -> IUnknown* {
         return static_cast<IEngineLink*>(new EngineLinkProxy(std::move(c), id));
       }},
      {&IEngineProperties::kIID, "IEngineProperties", kPropertiesMethods,
       [](std::shared_ptr<Connection> c, uint64_t id) -> IUnknown* {
         return static_cast<IEngineProperties*>(new EnginePropertiesProxy(std::move(c), id));
       }},
      {&IEngineSink::kIID, "IEngineSink", kSinkMethods,
       [](std::shared_ptr<Connection> c, uint64_t id) -> IUnknown* {
         return static_cast<IEngineSink*>(new EngineSinkProxy(std::move(c), id));
       }},
      {&IScriptServer::kIID, "IScriptServer", kScriptServerMethods,
       [](std::shared_ptr<Connection> c, uint64_t id) -> IUnknown* {
         return static_cast<IScriptServer*>(new ScriptServerProxy(std::move(c), id));
       }},
  };
  // A linear scan over six entries; if an IID were listed twice, the first entry would win.
  for (const auto& d : kAll) {
    // Compares IID values, so the caller's IID need not be the same object as kIID.
    if (*d.iid == iid) return &d;
  }
  return nullptr;
}

}  // namespace platform::rpc
