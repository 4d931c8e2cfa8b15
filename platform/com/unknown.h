// Reference-counted interfaces with QueryInterface by identity, the holder that
// owns one reference, and a base that implements the three IUnknown members for
// a class exposing any number of interfaces.
#pragma once

#include <atomic>
#include <utility>

#include "platform/com/com_types.h"

namespace platform {

struct IUnknown {
  static constexpr IID kIID{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  static constexpr IID kIID{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// Owns one reference of T. Never pair AddRef/Release by hand in business code.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference of p.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  ComPtr(ComPtr<U>&& o) noexcept : p_(o.Detach()) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(const ComPtr& o) {
    ComPtr(o).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Takes over a reference the caller already owns.
  static ComPtr Adopt(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases the current reference first.
  T** Receive() {
    Reset();
    return &p_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> r;
    if (p_) p_->QueryInterface(U::kIID, r.ReceiveVoid());
    return r;
  }

 private:
  T* p_ = nullptr;
};

// Implements IUnknown for Derived, which exposes the interfaces Itfs...
// Objects start with no reference; MakeCom hands out the first one.
template <class Derived, class... Itfs>
class ComObject : public Itfs... {
 public:
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::kIID) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      static_cast<void>((TryInterface<Itfs>(iid, out) || ...));
    }
    if (!*out) return static_cast<Derived*>(this)->QueryOtherInterface(iid, out);
    AddRef();
    return S_OK;
  }
  ULONG RefCount() const { return refs_.load(); }

 protected:
  ~ComObject() override = default;
  // A derived class may expose more (for example by delegation); it sets *out
  // with a reference already taken.
  HRESULT QueryOtherInterface(const IID&, void**) { return E_NOINTERFACE; }

 private:
  template <class F, class...>
  struct FirstOf {
    using type = F;
  };
  using First = typename FirstOf<Itfs...>::type;

  template <class I>
  bool TryInterface(const IID& iid, void** out) {
    if (iid != I::kIID) return false;
    *out = static_cast<I*>(this);
    return true;
  }

  std::atomic<ULONG> refs_{0};
};

template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// The identity of an object: its IUnknown, compared by pointer.
inline ComPtr<IUnknown> IdentityOf(IUnknown* p) {
  ComPtr<IUnknown> id;
  if (p) p->QueryInterface(IUnknown::kIID, id.ReceiveVoid());
  return id;
}

}  // namespace platform
