// One move-only owner for every kind of operating-system resource, parameterised by a close
// policy, with one alias per kind.
//
// A policy is a type with
//   using TValue = ...;                 // the raw handle type
//   static TValue Invalid();            // the value that owns nothing
//   void Close(TValue value);           // releases a valid value; must not throw
//
// Close may be static. A policy with data (the allocator a block goes back to) is handed to the
// constructor, travels with the value when the owner is moved, and closes every value the owner
// holds until then.
//
// The owner closes its value when it is destroyed, reset or assigned over. Closing keeps the
// thread's last-error value (GetLastError, errno), so an error captured by a caller is not
// overwritten by cleanup.
#ifndef SFX_RUNTIME_UNIQUE_HANDLE_H_
#define SFX_RUNTIME_UNIQUE_HANDLE_H_

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace runtime {

template <typename Policy>
class TUniqueAny {
 public:
  using TValue = typename Policy::TValue;

  TUniqueAny() noexcept : value_(Policy::Invalid()) {}
  explicit TUniqueAny(TValue value, Policy policy = Policy()) noexcept
      : value_(value), policy_(policy) {}
  ~TUniqueAny() { Reset(); }

  TUniqueAny(const TUniqueAny&) = delete;
  TUniqueAny& operator=(const TUniqueAny&) = delete;
  TUniqueAny(TUniqueAny&& other) noexcept : value_(other.Release()), policy_(other.policy_) {}
  // The value held before is closed by the policy it came with.
  TUniqueAny& operator=(TUniqueAny&& other) noexcept {
    if (this != &other) {
      Reset(other.Release());
      policy_ = other.policy_;
    }
    return *this;
  }

  TValue Get() const noexcept { return value_; }
  bool IsValid() const noexcept { return value_ != Policy::Invalid(); }
  explicit operator bool() const noexcept { return IsValid(); }

  // Gives up ownership without closing.
  TValue Release() noexcept { return std::exchange(value_, Policy::Invalid()); }
  // Closes the current value (if any) and takes ownership of value.
  void Reset(TValue value = Policy::Invalid()) noexcept {
    TValue old = std::exchange(value_, value);
    if (old != Policy::Invalid()) CloseKeepingLastError(old);
  }

 private:
  void CloseKeepingLastError(TValue value) noexcept {
#ifdef _WIN32
    DWORD lastError = GetLastError();
    policy_.Close(value);
    SetLastError(lastError);
#else
    int savedErrno = errno;
    policy_.Close(value);
    errno = savedErrno;
#endif
  }

  TValue value_;
  [[no_unique_address]] Policy policy_{};
};

#ifdef _WIN32
struct TFileHandlePolicy {
  using TValue = HANDLE;
  static TValue Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(TValue value) noexcept { CloseHandle(value); }
};
// A kernel object whose handle is null when there is none (a process, a thread).
struct TKernelObjectPolicy {
  using TValue = HANDLE;
  static TValue Invalid() noexcept { return nullptr; }
  static void Close(TValue value) noexcept { CloseHandle(value); }
};
struct TFindHandlePolicy {
  using TValue = HANDLE;
  static TValue Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(TValue value) noexcept { FindClose(value); }
};
// Memory the system allocated with LocalAlloc (FormatMessageW's buffer).
struct TLocalMemoryPolicy {
  using TValue = HLOCAL;
  static TValue Invalid() noexcept { return nullptr; }
  static void Close(TValue value) noexcept { LocalFree(value); }
};

// An icon the program loaded or created itself (not a shared one, which is never destroyed).
struct TIconPolicy {
  using TValue = HICON;
  static TValue Invalid() noexcept { return nullptr; }
  static void Close(TValue value) noexcept { DestroyIcon(value); }
};

// A window the program created, destroyed on the thread that created it (DestroyWindow fails on
// any other).
struct TWindowPolicy {
  using TValue = HWND;
  static TValue Invalid() noexcept { return nullptr; }
  static void Close(TValue value) noexcept { DestroyWindow(value); }
};

using TUniqueFileHandle = TUniqueAny<TFileHandlePolicy>;
using TUniqueKernelHandle = TUniqueAny<TKernelObjectPolicy>;
using TUniqueFindHandle = TUniqueAny<TFindHandlePolicy>;
using TUniqueLocalMemory = TUniqueAny<TLocalMemoryPolicy>;
using TUniqueIcon = TUniqueAny<TIconPolicy>;
using TUniqueWindow = TUniqueAny<TWindowPolicy>;
#else
// A POSIX file descriptor.
struct TFileDescriptorPolicy {
  using TValue = int;
  static TValue Invalid() noexcept { return -1; }
  static void Close(TValue value) noexcept { ::close(value); }
};

using TUniqueFileDescriptor = TUniqueAny<TFileDescriptorPolicy>;
#endif

}  // namespace runtime

#endif  // SFX_RUNTIME_UNIQUE_HANDLE_H_
