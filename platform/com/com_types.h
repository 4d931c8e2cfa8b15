// Result codes, identities and class contexts of our object model, with the
// values the system's interfaces were defined with, so that logs and callers
// compare results exactly as they did.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

using HRESULT = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;

constexpr HRESULT MakeHresult(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154u);
constexpr HRESULT CO_E_OBJISREG = MakeHresult(0x800401FCu);
constexpr HRESULT CO_E_OBJNOTREG = MakeHresult(0x800401FBu);
constexpr HRESULT RPC_E_CALL_REJECTED = MakeHresult(0x80010001u);
constexpr HRESULT RPC_E_CONNECTION_TERMINATED = MakeHresult(0x80010006u);
constexpr HRESULT RPC_E_SERVER_DIED = MakeHresult(0x80010007u);
constexpr HRESULT RPC_E_INVALID_DATAPACKET = MakeHresult(0x80010009u);
constexpr HRESULT RPC_E_INVALID_DATA = MakeHresult(0x8001000Fu);
// The server cannot take the call now; the caller may try again.
constexpr HRESULT RPC_E_SERVERCALL_RETRYLATER = MakeHresult(0x8001010Au);
constexpr HRESULT RPC_E_INVALIDMETHOD = MakeHresult(0x80010107u);
constexpr HRESULT RPC_E_DISCONNECTED = MakeHresult(0x80010108u);
constexpr HRESULT RPC_E_VERSION_MISMATCH = MakeHresult(0x80010110u);
// A call gave up at its deadline before the peer answered.
constexpr HRESULT RPC_E_TIMEOUT = MakeHresult(0x8001011Fu);
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE): no server answered.
constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_HR = MakeHresult(0x800706BAu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Class contexts.
constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr uint32_t CLSCTX_REMOTE_SERVER = 0x10;
constexpr uint32_t CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
  }
  friend bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    return std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0;
  }
};
using IID = GUID;
using CLSID = GUID;

// "{F1F74040-EE9F-11D3-A4FF-00104B06BAA9}": upper-case registry format.
std::string GuidToString(const GUID& guid);
// Accepts the registry format with or without braces, either case.
bool GuidFromString(std::string_view text, GUID* guid);

}  // namespace platform
