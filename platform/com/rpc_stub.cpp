/*
 * Turns call arguments into bytes and back by a method's ParamDesc table. On the proxy side,
 * EncodeArgs writes in-values and, for each out pointer, whether the caller supplied it.
 * DecodeResults then fills those pointers from the reply. On the stub side, StubFrame::Decode
 * rebuilds the arguments in per-slot storage and exposes them through Args() for the thunk.
 * EncodeResults writes back only the slots the caller asked for, and the destructor frees what the
 * callee handed out. Both sides walk the parameters in table order, so the request and reply
 * layouts match only while the two walks skip the same parameters.
 */
#include "platform/com/rpc_stub.h"

#include <algorithm>
#include <cstring>

#include "platform/com/rpc_connection.h"
#include "platform/com/task_memory.h"

namespace platform::rpc {

namespace {

// The value of the by-value count parameter that `linked` names, taken from the caller's
// arguments. It is 0 when there is no link or the linked parameter is not a kU8 or kU32.
uint32_t LinkedCount(const MethodDesc& m, void* const* args, int linked) {
  if (linked < 0) return 0;
  switch (m.params[linked].kind) {
    case Param::kU8:
      return Arg<uint8_t>(args, linked);
    case Param::kU32:
      return Arg<uint32_t>(args, linked);
    default:
      return 0;
  }
}

}  // namespace

void EncodeArgs(Connection& c, const MethodDesc& m, void* const* args, ByteWriter& w) {
  for (size_t i = 0; i < m.params.size(); ++i) {
    const ParamDesc& p = m.params[i];
    switch (p.kind) {
      case Param::kU8:
        w.U8(Arg<uint8_t>(args, static_cast<int>(i)));
        break;
      case Param::kU32:
        w.U32(Arg<uint32_t>(args, static_cast<int>(i)));
        break;
      case Param::kGuid:
        w.Guid(Arg<GUID>(args, static_cast<int>(i)));
        break;
      case Param::kInBytes: {
        auto* b = Arg<const uint8_t*>(args, static_cast<int>(i));
        w.U8(b != nullptr);
        // The byte count is clipped to the declared size, so a count of 300 with size 256 sends
        // 256 bytes.
        if (b) w.Blob(b, std::min<uint32_t>(LinkedCount(m, args, p.linked), p.size));
        break;
      }
      case Param::kInString: {
        auto* s = Arg<const char*>(args, static_cast<int>(i));
        w.U8(s != nullptr);
        if (s) w.Blob(s, static_cast<uint32_t>(std::strlen(s)));
        break;
      }
      case Param::kInInterface: {
        auto* itf = Arg<IUnknown*>(args, static_cast<int>(i));
        // A null interface goes out as id 0, which the stub's Decode treats as absent.
        w.U64(itf ? c.Export(itf) : 0);
        break;
      }
      case Param::kInOutU8: {
        auto* v = Arg<uint8_t*>(args, static_cast<int>(i));
        w.U8(v != nullptr);
        if (v) w.U8(*v);
        break;
      }
      case Param::kOutU32:
      case Param::kOutBytes:
      case Param::kOutArray:
      case Param::kOutTaskString:
      case Param::kOutInterface:
        // Only a presence flag goes out. The stub reserves storage and sends a result only for
        // flagged slots, and DecodeResults reads only for non-null pointers, so the two stay
        // aligned.
        w.U8(Arg<void*>(args, static_cast<int>(i)) != nullptr);
        break;
    }
  }
}

bool DecodeResults(Connection& c, const MethodDesc& m, void* const* args, ByteReader& r) {
  for (size_t i = 0; i < m.params.size(); ++i) {
    const ParamDesc& p = m.params[i];
    int ix = static_cast<int>(i);
    switch (p.kind) {
      case Param::kInOutU8:
        if (auto* v = Arg<uint8_t*>(args, ix)) *v = r.U8();
        break;
      case Param::kOutU32:
        if (auto* v = Arg<uint32_t*>(args, ix)) *v = r.U32();
        break;
      case Param::kOutBytes:
        if (auto* v = Arg<void*>(args, ix)) r.Copy(v, p.size);
        break;
      case Param::kOutArray:
        if (auto* v = Arg<void*>(args, ix)) {
          uint32_t n = r.U32();
          // With n = 10, maxCount = 4 and size 8, 32 bytes are copied and the other 48 are
          // skipped.
          uint32_t keep = std::min<uint32_t>(n, p.maxCount);
          std::string_view data = r.View(static_cast<size_t>(keep) * p.size);
          if (!r.Ok()) return false;
          // Skipping the surplus keeps the reader on the next result's bytes.
          r.View(static_cast<size_t>(n - keep) * p.size);  // never copied
          std::memcpy(v, data.data(), data.size());
          // The count never exceeds what was copied, whatever the wire said.
          if (p.linked >= 0) {
            if (auto* count = Arg<uint32_t*>(args, p.linked); count && *count > keep) *count = keep;
          }
        }
        break;
      case Param::kOutTaskString:
        if (auto* v = Arg<char**>(args, ix)) {
          *v = nullptr;
          // A zero flag leaves the caller's pointer null.
          if (r.U8()) {
            uint32_t n = r.U32();
            std::string_view text = r.View(n);
            if (!r.Ok()) return false;
            *v = TaskStrDup(text);
          }
        }
        break;
      case Param::kOutInterface:
        if (auto* v = Arg<void**>(args, ix)) {
          *v = nullptr;
          uint64_t id = r.U64();
          // The IID comes from the caller's kGuid argument that `linked` names. The Ok check keeps
          // a truncated reply from importing anything.
          if (id != 0 && r.Ok()) {
            const GUID& iid = Arg<GUID>(args, p.linked);
            c.Import(id, iid, v);
          }
        }
        break;
      default:
        break;
    }
  }
  return r.Ok();
}

bool StubFrame::Decode(Connection& c, const MethodDesc& m, ByteReader& r) {
  m_ = &m;
  // The slots are sized once, before any address is taken, so the pointers in args_ stay valid for
  // the frame's lifetime.
  slots_.resize(m.params.size());
  args_.resize(m.params.size());
  for (size_t i = 0; i < m.params.size(); ++i) {
    const ParamDesc& p = m.params[i];
    Slot& s = slots_[i];
    // By default the argument points at s.ptr, so a pointer parameter the caller left out arrives
    // as null.
    args_[i] = &s.ptr;
    switch (p.kind) {
      case Param::kU8:
        s.u8 = r.U8();
        args_[i] = &s.u8;
        break;
      case Param::kU32:
        s.u32 = r.U32();
        args_[i] = &s.u32;
        break;
      case Param::kGuid:
        s.guid = r.Guid();
        args_[i] = &s.guid;
        break;
      case Param::kInBytes:
        if ((s.present = r.U8() != 0)) {
          uint32_t n = r.U32();
          // A request that announces more than the declared size is refused, for example 300 bytes
          // against a size of 256.
          if (n > p.size) return false;
          // The callee may look at the whole buffer, whatever length it was given.
          s.bytes.assign(p.size, 0);
          r.Copy(s.bytes.data(), n);
          s.ptr = s.bytes.data();
        }
        break;
      case Param::kInString:
        if ((s.present = r.U8() != 0)) {
          uint32_t n = r.U32();
          s.str = std::string(r.View(n));
          s.ptr = s.str.data();
        }
        break;
      case Param::kInInterface:
        if (uint64_t id = r.U64(); id != 0 && r.Ok()) {
          s.present = true;
          void* p2 = nullptr;
          if (FAILED(c.Import(id, *p.iid, &p2))) return false;
          // The frame takes the reference that Import returned and drops it when the frame is
          // destroyed.
          s.itf = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(p2));
          s.ptr = p2;
        }
        break;
      case Param::kInOutU8:
        if ((s.present = r.U8() != 0)) {
          s.u8 = r.U8();
          s.ptr = &s.u8;
        }
        break;
      case Param::kOutU32:
        if ((s.present = r.U8() != 0)) s.ptr = &s.u32;
        break;
      case Param::kOutBytes:
        if ((s.present = r.U8() != 0)) {
          s.bytes.assign(p.size, 0);
          s.ptr = s.bytes.data();
        }
        break;
      case Param::kOutArray:
        if ((s.present = r.U8() != 0)) {
          // Room for maxCount zeroed records, whatever count the callee later reports.
          s.bytes.assign(static_cast<size_t>(p.size) * p.maxCount, 0);
          s.ptr = s.bytes.data();
        }
        break;
      case Param::kOutTaskString:
        if ((s.present = r.U8() != 0)) s.ptr = &s.task;
        break;
      case Param::kOutInterface:
        if ((s.present = r.U8() != 0)) s.ptr = &s.outItf;
        break;
    }
    // Checked after every parameter, so a short request fails at the first parameter it cannot
    // fill.
    if (!r.Ok()) return false;
  }
  return true;
}

void StubFrame::EncodeResults(Connection& c, ByteWriter& w) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    const ParamDesc& p = m_->params[i];
    Slot& s = slots_[i];
    // Absent slots are skipped, just as DecodeResults skips the caller's null pointers.
    if (!s.present) continue;
    switch (p.kind) {
      case Param::kInOutU8:
        w.U8(s.u8);
        break;
      case Param::kOutU32:
        w.U32(s.u32);
        break;
      case Param::kOutBytes:
        w.Bytes(s.bytes.data(), p.size);
        break;
      case Param::kOutArray: {
        uint32_t n = 0;
        // The record count is whatever the callee stored in the linked kOutU32, clipped to
        // maxCount, so a reported 7 with a maxCount of 4 sends 4 records. If the linked slot is
        // absent, no records are sent.
        if (p.linked >= 0 && slots_[p.linked].present) n = std::min<uint32_t>(slots_[p.linked].u32, p.maxCount);
        w.U32(n);
        w.Bytes(s.bytes.data(), static_cast<size_t>(n) * p.size);
        break;
      }
      case Param::kOutTaskString:
        w.U8(s.task != nullptr);
        if (s.task) w.Blob(s.task, static_cast<uint32_t>(std::strlen(s.task)));
        break;
      case Param::kOutInterface: {
        auto* itf = static_cast<IUnknown*>(s.outItf);
        // The export takes its own reference; the one the callee gave is released in the
        // destructor.
        w.U64(itf ? c.Export(itf) : 0);
        break;
      }
      default:
        break;
    }
  }
}

StubFrame::~StubFrame() {
  // m_ is still null when Decode never ran.
  if (!m_) return;
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    // Task strings the callee allocated are freed here, after EncodeResults has copied them into
    // the reply.
    if (s.task) TaskFree(s.task);
    // The callee handed out a reference; the export holds its own.
    if (s.outItf) static_cast<IUnknown*>(s.outItf)->Release();
  }
}

}  // namespace platform::rpc
