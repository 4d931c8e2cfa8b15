// Byte writer and reader for the RPC wire records: little-endian, explicit,
// bounds-checked. A reader that runs past its end stays failed and reads zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/com/com_types.h"

namespace platform::rpc {

// The protocol versions this build speaks (see docs/rpc-protocol.md).
constexpr uint16_t kProtocolVersionMin = 1;
constexpr uint16_t kProtocolVersionMax = 1;
constexpr uint32_t kProtocolMagic = 0x50524E56;  // "VNRP" on the wire
// A message larger than this is a protocol error and ends the connection.
constexpr uint32_t kMaxMessageBytes = 1u << 20;

enum class MsgType : uint8_t {
  kHello = 1,     // magic, min version, max version
  kHelloAck = 2,  // magic, chosen version (0: refused)
  kGetClass = 3,  // call id, CLSID, IID
  kCall = 4,      // call id, object id, IID, method, arguments
  kQuery = 5,     // call id, object id, IID
  kReply = 6,     // call id, HRESULT, results
  kRelease = 7,   // object id, count
};

class ByteWriter {
 public:
  void U8(uint8_t v) { buf_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    Bytes(g.Data4, 8);
  }
  void Bytes(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void Blob(const void* p, uint32_t n) {
    U32(n);
    Bytes(p, n);
  }
  // Reserves the 4-byte length prefix of a message; Finish fills it in.
  void BeginMessage(MsgType type) {
    buf_.clear();
    U32(0);
    U8(static_cast<uint8_t>(type));
  }
  std::vector<uint8_t>& Finish() {
    uint32_t n = static_cast<uint32_t>(buf_.size() - 4);
    for (int i = 0; i < 4; ++i) buf_[i] = static_cast<uint8_t>(n >> (8 * i));
    return buf_;
  }
  std::vector<uint8_t>& Data() { return buf_; }

 private:
  std::vector<uint8_t> buf_;
};

class ByteReader {
 public:
  ByteReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool Ok() const { return ok_; }
  size_t Left() const { return ok_ ? n_ - pos_ : 0; }
  uint8_t U8() {
    uint8_t v = 0;
    Copy(&v, 1);
    return v;
  }
  uint16_t U16() {
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  uint32_t U32() {
    uint32_t lo = U16();
    return lo | (uint32_t{U16()} << 16);
  }
  uint64_t U64() {
    uint64_t lo = U32();
    return lo | (uint64_t{U32()} << 32);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  GUID Guid() {
    GUID g;
    g.Data1 = U32();
    g.Data2 = U16();
    g.Data3 = U16();
    Copy(g.Data4, 8);
    return g;
  }
  // Copies n bytes; fails (and copies nothing) when fewer are left.
  bool Copy(void* out, size_t n) {
    if (!ok_ || n > n_ - pos_) {
      ok_ = false;
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  // A view of the next n bytes (empty and failed when fewer are left).
  std::string_view View(size_t n) {
    if (!ok_ || n > n_ - pos_) {
      ok_ = false;
      return {};
    }
    std::string_view v(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return v;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace platform::rpc
