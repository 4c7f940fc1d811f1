// An owning COM interface pointer: it holds one reference and releases it when destroyed, reset or
// assigned over, so no routine calls Release by hand and every way out of a routine (an exception
// included) gives back what the routine obtained.
//
//   runtime::TComPtr<IShellLinkW> link;
//   HRESULT hr = unknown->QueryInterface(IID_IShellLinkW, link.PutVoid());
//
// Move-only: a second reference is taken explicitly with Copy(). Windows only.
#ifndef SFX_RUNTIME_COM_PTR_H_
#define SFX_RUNTIME_COM_PTR_H_

#include <windows.h>

#include <unknwn.h>

#include <utility>

namespace runtime {

template <typename T>
class TComPtr {
 public:
  TComPtr() noexcept = default;
  // Takes over a reference the caller already owns (no AddRef).
  explicit TComPtr(T* owned) noexcept : pointer_(owned) {}
  ~TComPtr() { Reset(); }

  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  TComPtr(TComPtr&& other) noexcept : pointer_(other.Detach()) {}
  TComPtr& operator=(TComPtr&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }

  T* Get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  // A second owner of the same object (AddRef).
  TComPtr Copy() const noexcept {
    if (pointer_) pointer_->AddRef();
    return TComPtr(pointer_);
  }

  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(pointer_, nullptr); }

  // Releases the current reference (if any) and takes over owned.
  void Reset(T* owned = nullptr) noexcept {
    T* old = std::exchange(pointer_, owned);
    if (old) old->Release();
  }

  // For an out parameter: releases the current reference first, so a pointer reused for a second
  // call does not leak the first object.
  T** Put() noexcept {
    Reset();
    return &pointer_;
  }
  void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

 private:
  T* pointer_ = nullptr;
};

}  // namespace runtime

#endif  // SFX_RUNTIME_COM_PTR_H_
