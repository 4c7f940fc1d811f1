// Replacements for the C++ library's error raisers, linked into the stub only.
//
// libstdc++ keeps all of std::__throw_* in one object that needs every standard exception class
// and with them a second, reference-counted std::string, random_device and more: some 80 KB of
// the stub for calls that never happen in a correct program. The containers and strings the
// stub uses call only the ones below. Each still throws, so nothing fails silently: an
// impossible size is an allocation failure, and a broken precondition reaches the error dialog.
#include <cstdlib>
#include <new>

#include "runtime/exceptions.h"

namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_logic_error(const char*) { throw runtime::Exception("Internal error"); }
void __throw_out_of_range_fmt(const char*, ...) { throw runtime::Exception("Internal error"); }
void __throw_bad_function_call() { throw runtime::Exception("Internal error"); }

}  // namespace std

// The few threading primitives the C++ run-time asks for (the unwinder's once-flags and locks,
// the exception allocator's lock, thread-local storage for the exception globals). Supplying
// them here keeps the POSIX-threads library (about 30 KB) out of the stub. They are correct for
// any number of threads, but only the GUI thread ever runs the stub's C++ code, so a lock is
// never contended and a spin is all the waiting there is.
#include <windows.h>

#include <cstdint>

extern "C" {

using TMutex = intptr_t;  // 0 or the static initializer (-1): unlocked; 1: locked
using TOnce = long;       // 0: not run; 1: running; 2: done
using TKey = unsigned;

int pthread_mutex_init(TMutex* mutex, const void* /*attributes*/) {
  *mutex = 0;
  return 0;
}

int pthread_mutex_destroy(TMutex* /*mutex*/) { return 0; }

int pthread_mutex_lock(TMutex* mutex) {
  auto* word = reinterpret_cast<volatile LONG*>(mutex);
  for (;;) {
    LONG seen = *word;
    if (seen != 1 && InterlockedCompareExchange(word, 1, seen) == seen) return 0;
    Sleep(0);
  }
}

int pthread_mutex_unlock(TMutex* mutex) {
  InterlockedExchange(reinterpret_cast<volatile LONG*>(mutex), 0);
  return 0;
}

int pthread_once(TOnce* once, void (*function)()) {
  auto* state = reinterpret_cast<volatile LONG*>(once);
  if (*state == 2) return 0;
  if (InterlockedCompareExchange(state, 1, 0) == 0) {
    function();
    InterlockedExchange(state, 2);
    return 0;
  }
  while (*state != 2) Sleep(0);
  return 0;
}

// Per-thread destructors are not run: the stub's only thread lives until the process ends.
int pthread_key_create(TKey* key, void (* /*destructor*/)(void*)) {
  DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return 11;  // EAGAIN
  *key = index;
  return 0;
}

void* pthread_getspecific(TKey key) { return TlsGetValue(key); }

int pthread_setspecific(TKey key, const void* value) {
  return TlsSetValue(key, const_cast<void*>(value)) ? 0 : 22;  // EINVAL
}

}  // extern "C"

// zlib's inflate refers to crc32 for the gzip format, which the stub never reads (its streams
// are zlib streams, checked by Adler-32). Defining it here keeps zlib's 8 KB of CRC tables out;
// it is still a correct CRC-32, only computed bit by bit.
extern "C" unsigned long crc32(unsigned long crc, const unsigned char* data, unsigned length) {
  if (!data) return 0;
  crc = ~crc & 0xFFFFFFFFul;
  while (length--) {
    crc ^= *data++;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
  }
  return ~crc & 0xFFFFFFFFul;
}
