// Packing and unpacking of call arguments by an interface's table (internal to
// the RPC).
#pragma once

#include <string>
#include <vector>

#include "platform/com/rpc_marshal.h"
#include "platform/com/rpc_wire.h"

namespace platform::rpc {

class Connection;

// Proxy side: the caller's arguments into the request.
void EncodeArgs(Connection& c, const MethodDesc& m, void* const* args, ByteWriter& w);
// Proxy side: the reply's results into the caller's out arguments.
bool DecodeResults(Connection& c, const MethodDesc& m, void* const* args, ByteReader& r);

// Stub side: local storage for one incoming call's arguments.
class StubFrame {
 public:
  // False when the request does not match the table.
  bool Decode(Connection& c, const MethodDesc& m, ByteReader& r);
  void* const* Args() { return args_.data(); }
  // Writes the out arguments and gives up what the call handed out.
  void EncodeResults(Connection& c, ByteWriter& w);

 private:
  struct Slot {
    uint8_t u8 = 0;
    uint32_t u32 = 0;
    GUID guid;
    bool present = false;
    std::vector<uint8_t> bytes;
    std::string str;
    ComPtr<IUnknown> itf;
    void* ptr = nullptr;
    char* task = nullptr;
    void* outItf = nullptr;
  };
  const MethodDesc* m_ = nullptr;
  std::vector<Slot> slots_;
  std::vector<void*> args_;

 public:
  StubFrame() = default;
  StubFrame(const StubFrame&) = delete;
  StubFrame& operator=(const StubFrame&) = delete;
  ~StubFrame();
};

}  // namespace platform::rpc
