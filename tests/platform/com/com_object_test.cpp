// The object model: identities, reference counts, QueryInterface, the class
// registry in one process, task memory.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/class_registry.h"
#include "platform/com/engine_interfaces.h"
#include "platform/com/task_memory.h"
#include "tests/platform/com/temp_rundir.h"

using namespace platform;

namespace {

// A test object with two interfaces whose constructor and destructor move a counter the test owns,
// so a test can see exactly when the last reference deletes it.
struct Counted final : ComObject<Counted, IEngineLink, IEngineProperties> {
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
  ~Counted() override { --*alive_; }
  HRESULT MapAddress(uint32_t, uint32_t, IEngineSink*) override { return S_OK; }
  HRESULT Transact(uint8_t, const uint8_t*, uint8_t*, uint8_t*) override { return S_OK; }
  HRESULT GetModuleStatus(uint32_t, ModuleStatusWords*) override { return S_OK; }
  HRESULT ListModules(uint32_t, uint32_t*, ModuleListEntry*) override { return S_OK; }
  HRESULT GetProperties(const char*, char**) override { return E_NOTIMPL; }
  // Points at a counter owned by the test; it must outlive the object.
  int* alive_;
};

// Output is upper case in braces; parsing accepts lower case and no braces, and refuses empty
// text, a last group one digit short, a wrong separator and a non-hex digit.
TEST(ComObject, GuidTextRoundTripsInRegistryFormat) {
  EXPECT_EQ(GuidToString(CLSID_Engine), "{F1F74040-EE9F-11D3-A4FF-00104B06BAA9}");
  EXPECT_EQ(GuidToString(IEngineProperties::kIID), "{247937EE-77FE-4CE9-A9DF-00104B06BAA9}");
  GUID g;
  ASSERT_TRUE(GuidFromString("{13a25880-f4de-11d3-a4ff-00104b06baa9}", &g));
  EXPECT_EQ(g, IEngineSink::kIID);
  ASSERT_TRUE(GuidFromString("E0D8ED40-EE9F-11D3-A4FF-00104B06BAA9", &g));
  EXPECT_EQ(g, IEngineLink::kIID);
  for (const char* bad : {"", "{E0D8ED40-EE9F-11D3-A4FF-00104B06BAA}", "E0D8ED40+EE9F-11D3-A4FF-00104B06BAA9",
                          "{G0D8ED40-EE9F-11D3-A4FF-00104B06BAA9}"}) {
    EXPECT_FALSE(GuidFromString(bad, &g)) << bad;
  }
}

// Compared as unsigned bit patterns so the values match the system's; all-ones must count as
// failure and S_FALSE as success.
TEST(ComObject, ResultCodesKeepTheSystemValues) {
  EXPECT_EQ(static_cast<uint32_t>(E_UNEXPECTED), 0x8000FFFFu);
  EXPECT_EQ(static_cast<uint32_t>(E_NOINTERFACE), 0x80004002u);
  EXPECT_EQ(static_cast<uint32_t>(CLASS_E_NOAGGREGATION), 0x80040110u);
  EXPECT_EQ(static_cast<uint32_t>(RPC_E_DISCONNECTED), 0x80010108u);
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(0xFFFFFFFF)));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(ComObject, QueryInterfaceCountsReferencesAndDeletesOnLastRelease) {
  int alive = 0;
  {
    // MakeCom hands back one reference, so the constructor has run once.
    ComPtr<IEngineLink> link = MakeCom<Counted>(&alive);
    EXPECT_EQ(alive, 1);
    ComPtr<IEngineProperties> props = link.As<IEngineProperties>();
    ASSERT_TRUE(props);
    // One identity whichever interface it is asked through.
    EXPECT_EQ(IdentityOf(link.Get()).Get(), IdentityOf(props.Get()).Get());
    EXPECT_FALSE(link.As<IEngineSink>());
    // A non-null sentinel, so the test sees that a refused QueryInterface clears it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(link->QueryInterface(IClassFactory::kIID, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(link->QueryInterface(IUnknown::kIID, nullptr), E_POINTER);
    // Only one of two references goes; props keeps the object alive.
    link.Reset();
    EXPECT_EQ(alive, 1);  // still held through props
  }
  // Leaving the scope released props, the last reference, and ran the destructor.
  EXPECT_EQ(alive, 0);
}

TEST(ComObject, ComPtrCopiesMovesAndAdopts) {
  int alive = 0;
  auto* raw = new Counted(&alive);
  // The test needs the count after new to be zero: AddRef makes it 1, Adopt keeps it, and copying
  // into b makes 2.
  raw->AddRef();
  {
    auto a = ComPtr<IEngineLink>::Adopt(raw);
    ComPtr<IEngineLink> b = a;
    EXPECT_EQ(raw->RefCount(), 2u);
    // A move hands the reference over without AddRef, so the count stays 2 and b is empty.
    ComPtr<IEngineLink> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(raw->RefCount(), 2u);
    // Assigning null releases c's reference; a's goes at the end of the scope, deleting the
    // object.
    c = nullptr;
    EXPECT_EQ(raw->RefCount(), 1u);
  }
  EXPECT_EQ(alive, 0);
}

TEST(ComObject, TaskStringsKeepEmptyAndEmbeddedText) {
  // Even an empty string gets a non-null buffer holding only the terminator.
  char* s = TaskStrDup("");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  TaskFree(s);
  s = TaskStrDup(";2001/t=QA410");
  EXPECT_STREQ(s, ";2001/t=QA410");
  TaskFree(s);
  TaskFree(nullptr);
}

// Makes Counted objects tracked by its own counter and refuses any outer object.
struct Factory final : ComObject<Factory, IClassFactory> {
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The temporary from MakeCom drops its reference after the query, so the new object lives only
    // through *out.
    return MakeCom<Counted>(&alive)->QueryInterface(iid, out);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  int alive = 0;
};

TEST(ClassRegistry, InProcessClientsGetTheRegisteredObjectUntilRevoked) {
  testing_support::TempRunDir dir;
  auto factory = MakeCom<Factory>();
  uint32_t cookie = 0;
  ASSERT_EQ(RegisterClassObject(CLSID_Engine, factory.Get(), CLSCTX_INPROC_SERVER, &cookie), S_OK);
  uint32_t second = 0;
  // A class may be registered once; the second attempt fails and leaves its cookie unused.
  EXPECT_EQ(RegisterClassObject(CLSID_Engine, factory.Get(), CLSCTX_INPROC_SERVER, &second), CO_E_OBJISREG);

  ComPtr<IClassFactory> got;
  // CLSCTX_SERVER finds the in-process registration, and hands back the registered factory itself
  // rather than a proxy.
  ASSERT_EQ(GetClassObject(CLSID_Engine, CLSCTX_SERVER, nullptr, IClassFactory::kIID, got.ReceiveVoid()), S_OK);
  EXPECT_EQ(got.Get(), static_cast<IClassFactory*>(factory.Get()));
  EXPECT_FALSE(IsProxy(got.Get()));
  ComPtr<IEngineLink> link;
  EXPECT_EQ(got->CreateInstance(nullptr, IEngineLink::kIID, link.ReceiveVoid()), S_OK);
  EXPECT_EQ(factory->alive, 1);
  ComPtr<IUnknown> outer = IdentityOf(link.Get());
  ComPtr<IEngineLink> aggregated;
  EXPECT_EQ(got->CreateInstance(outer.Get(), IEngineLink::kIID, aggregated.ReceiveVoid()), CLASS_E_NOAGGREGATION);

  ASSERT_EQ(RevokeClassObject(cookie), S_OK);
  // A cookie works once; revoking it again fails.
  EXPECT_EQ(RevokeClassObject(cookie), CO_E_OBJNOTREG);
  ComPtr<IClassFactory> none;
  EXPECT_EQ(GetClassObject(CLSID_Engine, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIID, none.ReceiveVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(none);
  // Pointers handed out before the revoke stay valid.
  EXPECT_EQ(link->Transact(0, nullptr, nullptr, nullptr), S_OK);
}

// Nothing is registered here, so the lookup fails; the socket path is built from the run directory
// and the class's GUID in upper case without braces.
TEST(ClassRegistry, LocalServerNeedsALiveSocket) {
  testing_support::TempRunDir dir;
  ComPtr<IClassFactory> none;
  EXPECT_EQ(GetClassObject(CLSID_Engine, CLSCTX_SERVER, nullptr, IClassFactory::kIID, none.ReceiveVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(LocalServerSocketPath(CLSID_Engine), dir.Path() + "/com-F1F74040-EE9F-11D3-A4FF-00104B06BAA9.sock");
}

}  // namespace
