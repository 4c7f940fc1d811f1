// The C++ run-time pieces of the stub, linked into the stub only: each replaces a part of
// libstdc++, libgcc, zlib or the C runtime that costs the stub more than it does for it, with the
// same behaviour for the stub's uses. The sizes quoted are what each replacement saved.
//
// First, the C++ library's error raisers. libstdc++ keeps all of std::__throw_* in one object
// that needs every standard exception class and with them a second, reference-counted
// std::string, random_device and more: some 80 KB of the stub for calls that never happen in a
// correct program. The containers and strings the stub uses call only the ones below. Each still
// throws, so nothing fails silently: an impossible size is an allocation failure, and a broken
// precondition reaches the error dialog.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <unwind.h>

#include "runtime/exceptions.h"

namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_logic_error(const char*) { throw runtime::Exception("Internal error"); }
void __throw_out_of_range_fmt(const char*, ...) { throw runtime::Exception("Internal error"); }
void __throw_bad_function_call() { throw runtime::Exception("Internal error"); }

}  // namespace std

// The one threading primitive the C++ run-time still asks for once the pieces below replace its
// allocator, its FDE finder and its thread-local exception state: the unwinder's once-flag.
// Supplying it here keeps the POSIX-threads library (about 30 KB) out of the stub. It is correct
// for any number of threads; only the GUI thread ever throws, so a spin is all the waiting there
// is.
#include <windows.h>

#include <cstdint>

extern "C" {

using TOnce = long;  // 0: not run; 1: running; 2: done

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

// zlib's adler32 in a compact form. The library's copy unrolls sixteen bytes per step and brings
// the combine functions along (about 1.8 KB); four bytes per step are as fast on current
// processors. The result is the same Adler-32: the sums are reduced modulo 65521 at least every
// 5552 bytes, the most that cannot overflow 32 bits, and a null buffer gives the initial value 1.
extern "C" unsigned long adler32(unsigned long adler, const unsigned char* data, unsigned length) {
  if (!data) return 1;
  constexpr unsigned long kBase = 65521;
  constexpr unsigned kMaxRun = 5552;
  unsigned long a = adler & 0xFFFF;
  unsigned long b = (adler >> 16) & 0xFFFF;
  while (length > 0) {
    unsigned run = length < kMaxRun ? length : kMaxRun;
    length -= run;
    for (; run >= 4; run -= 4, data += 4) {
      a += data[0];
      b += a;
      a += data[1];
      b += a;
      a += data[2];
      b += a;
      a += data[3];
      b += a;
    }
    for (; run > 0; --run) {
      a += *data++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return (b << 16) | a;
}

// Finding the unwind entry (FDE) of a code address, for the unwinder in libgcc. libgcc's own
// finder sorts the entries into a search tree on the first throw and handles any number of
// modules registered by crtbegin, which costs about 8 KB; the stub has one module, links no
// crtbegin (startup.cpp) and throws only on its error path, so a walk over its unwind tables is
// enough. The stub's linker script (app/CMakeLists.txt) marks where they begin with
// __stub_eh_frame_begin and ends them with a zero length.

namespace {

uint32_t LoadWord(const unsigned char* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The seven-bit groups of a LEB128 number; shift and last tell where it ended, for the sign.
uintptr_t ReadLeb128(const unsigned char*& p, unsigned& shift, unsigned char& last) {
  uintptr_t value = 0;
  shift = 0;
  do {
    last = *p++;
    value |= static_cast<uintptr_t>(last & 0x7F) << shift;
    shift += 7;
  } while (last & 0x80);
  return value;
}

uintptr_t ReadUleb128(const unsigned char*& p) {
  unsigned shift;
  unsigned char byte;
  return ReadLeb128(p, shift, byte);
}

uintptr_t ReadSleb128(const unsigned char*& p) {
  unsigned shift;
  unsigned char byte;
  uintptr_t value = ReadLeb128(p, shift, byte);
  if (shift < 8 * sizeof value && (byte & 0x40)) value |= ~uintptr_t{0} << shift;
  return value;
}

// DWARF pointer encodings (DW_EH_PE_*): the low nibble is the format, bits 4-6 what the value is
// relative to, bit 7 an indirection.
constexpr unsigned char kEncodingOmit = 0xFF;
constexpr unsigned char kEncodingPcRelative = 0x10;
constexpr unsigned char kEncodingAligned = 0x50;

// Reads one encoded value and moves p past it. Relative to its own address (pc-relative) is what
// GCC emits for i686 code addresses; text- and data-relative values get base 0, which is what
// libgcc uses for a module that crtbegin registers. An indirect value is returned as the address
// it points through.
uintptr_t ReadEncoded(unsigned char encoding, const unsigned char*& p) {
  if (encoding == kEncodingOmit) return 0;
  const unsigned char* field = p;
  if ((encoding & 0x70) == kEncodingAligned) {
    p = reinterpret_cast<const unsigned char*>(
        (reinterpret_cast<uintptr_t>(p) + sizeof(void*) - 1) & ~(sizeof(void*) - 1));
    field = p;
  }
  uintptr_t value;
  switch (encoding & 0x0F) {
    case 0x01:
      value = ReadUleb128(p);
      break;
    case 0x09:
      value = ReadSleb128(p);
      break;
    case 0x02: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      value = v;
      p += 2;
      break;
    }
    case 0x0A: {
      int16_t v;
      std::memcpy(&v, p, 2);
      value = static_cast<uintptr_t>(static_cast<intptr_t>(v));
      p += 2;
      break;
    }
    case 0x04:
    case 0x0C:  // 64-bit values: the low word is the address in a 32-bit program
      value = LoadWord(p);
      p += 8;
      break;
    default:  // absolute pointer, 32-bit unsigned or signed
      value = LoadWord(p);
      p += 4;
      break;
  }
  if (value != 0 && (encoding & 0x70) == kEncodingPcRelative) {
    value += reinterpret_cast<uintptr_t>(field);
  }
  return value;
}

// The encoding of the code addresses in the FDEs that use this CIE (augmentation 'R'; absolute
// pointers when the CIE has none).
unsigned char FdeEncodingOf(const unsigned char* cie) {
  const unsigned char* p = cie + 8;  // past the length and the CIE id
  unsigned version = *p++;
  const char* augmentation = reinterpret_cast<const char*>(p);
  p += std::strlen(augmentation) + 1;
  if (augmentation[0] == 'e' && augmentation[1] == 'h') p += sizeof(void*);
  ReadUleb128(p);  // code alignment
  ReadSleb128(p);  // data alignment
  if (version == 1) {
    ++p;  // return address column
  } else {
    ReadUleb128(p);
  }
  if (augmentation[0] != 'z') return 0;
  ReadUleb128(p);  // length of the augmentation data
  for (const char* a = augmentation + 1; *a; ++a) {
    switch (*a) {
      case 'R':
        return *p;
      case 'P': {
        unsigned char encoding = *p++;
        ReadEncoded(static_cast<unsigned char>(encoding & 0x7F), p);
        break;
      }
      case 'L':
        ++p;
        break;
      case 'S':
      case 'B':
        break;
      default:
        return 0;  // unknown: libgcc would not read past it either
    }
  }
  return 0;
}

}  // namespace

extern "C" {

// libgcc's struct dwarf_eh_bases.
struct TUnwindBases {
  void* tbase;
  void* dbase;
  void* func;
};

extern const unsigned char __stub_eh_frame_begin[];

__attribute__((used)) const void* _Unwind_Find_FDE(void* pc, TUnwindBases* bases) {
  const unsigned char* record = __stub_eh_frame_begin;
  const unsigned char* cachedCie = nullptr;
  unsigned char encoding = 0;
  const uintptr_t address = reinterpret_cast<uintptr_t>(pc);
  for (;; record += 4 + LoadWord(record)) {
    uint32_t length = LoadWord(record);
    if (length == 0 || length == 0xFFFFFFFFu) return nullptr;  // the end (64-bit records: never)
    uint32_t cieOffset = LoadWord(record + 4);
    if (cieOffset == 0) continue;  // a CIE
    const unsigned char* cie = record + 4 - cieOffset;
    if (cie != cachedCie) {
      cachedCie = cie;
      encoding = FdeEncodingOf(cie);
    }
    const unsigned char* p = record + 8;
    uintptr_t begin = ReadEncoded(encoding, p);
    uintptr_t range = ReadEncoded(static_cast<unsigned char>(encoding & 0x0F), p);
    // An FDE of code the linker dropped has address 0 and matches nothing.
    if (begin != 0 && address - begin < range) {
      bases->tbase = nullptr;
      bases->dbase = nullptr;
      bases->func = reinterpret_cast<void*>(begin);
      return record;
    }
  }
}

}  // extern "C"

// Exception objects: the memory for a thrown object and the run-time's header before it. The
// library's allocator keeps an emergency pool of about 64 KB behind a mutex and brings 2 KB of
// code; this one takes the heap and, when the heap is exhausted, one of a few fixed slots, so that
// an out-of-memory error can still be thrown and reported. kExceptionHeaderSize is
// sizeof(__cxa_refcounted_exception) in this toolchain's i686 ABI (the reference count, the
// __cxa_exception fields and the 16-byte aligned _Unwind_Exception).
namespace {

constexpr size_t kExceptionHeaderSize = 0x60;
constexpr size_t kReserveSlotSize = 512;
constexpr int kReserveSlots = 4;
// In .bss by name: with -fdata-sections a zero-filled array would otherwise take room in the file.
alignas(16) __attribute__((
    section(".bss"))) unsigned char exceptionReserve[kReserveSlots][kReserveSlotSize];
volatile LONG exceptionReserveUsed[kReserveSlots];

}  // namespace

namespace __cxxabiv1 {
extern "C" {

void* __cxa_allocate_exception(size_t thrownSize) noexcept {
  size_t total = thrownSize + kExceptionHeaderSize;
  auto* block = total < thrownSize ? nullptr : static_cast<unsigned char*>(std::malloc(total));
  if (!block && total <= kReserveSlotSize) {
    for (int slot = 0; slot < kReserveSlots && !block; ++slot) {
      if (InterlockedCompareExchange(&exceptionReserveUsed[slot], 1, 0) == 0) {
        block = exceptionReserve[slot];
      }
    }
  }
  if (!block) std::terminate();
  std::memset(block, 0, kExceptionHeaderSize);
  return block + kExceptionHeaderSize;
}

void __cxa_free_exception(void* thrown) noexcept {
  auto* block = static_cast<unsigned char*>(thrown) - kExceptionHeaderSize;
  auto offset = static_cast<size_t>(block - exceptionReserve[0]);
  if (block >= exceptionReserve[0] && offset < sizeof exceptionReserve) {
    InterlockedExchange(&exceptionReserveUsed[offset / kReserveSlotSize], 0);
  } else {
    std::free(block);
  }
}

}  // extern "C"
}  // namespace __cxxabiv1

// The whole-program build gives the C personality routine to functions whose unwind entries hold
// only cleanups, which would bring libgcc's C personality (about 1.2 KB) along and let an
// exception leave a noexcept function silently instead of ending the program. The stub is all
// C++, so those entries go to the C++ routine, which reads the same tables.
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions,
                                                    _Unwind_Exception_Class exceptionClass,
                                                    _Unwind_Exception* exception,
                                                    _Unwind_Context* context);

extern "C" __attribute__((used)) _Unwind_Reason_Code __gcc_personality_v0(
    int version, _Unwind_Action actions, _Unwind_Exception_Class exceptionClass,
    _Unwind_Exception* exception, _Unwind_Context* context) {
  return __gxx_personality_v0(version, actions, exceptionClass, exception, context);
}

// The C++ run-time's per-thread exception state (the caught-exception stack and the count of
// exceptions in flight). libstdc++ keeps it in a __thread variable, which on this target means
// GCC's emulated TLS on top of the POSIX key functions (about 1.2 KB); here it sits in one Windows
// TLS slot, allocated on a thread's first use. Like the library's, it is not freed when a thread
// ends, and like TlsGetValue under emulated TLS it resets the thread's last-error value, which
// every caller captures before it throws.
namespace __cxxabiv1 {

struct __cxa_eh_globals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

namespace {

volatile LONG ehGlobalsSlot = -1;  // TLS_OUT_OF_INDEXES until the first call

DWORD EhGlobalsSlot() {
  LONG slot = ehGlobalsSlot;
  if (slot != -1) return static_cast<DWORD>(slot);
  DWORD fresh = TlsAlloc();
  if (fresh == TLS_OUT_OF_INDEXES) std::terminate();
  LONG seen = InterlockedCompareExchange(&ehGlobalsSlot, static_cast<LONG>(fresh), -1);
  if (seen == -1) return fresh;
  TlsFree(fresh);  // another thread was first
  return static_cast<DWORD>(seen);
}

}  // namespace

extern "C" {

__cxa_eh_globals* __cxa_get_globals() noexcept {
  DWORD slot = EhGlobalsSlot();
  auto* globals = static_cast<__cxa_eh_globals*>(TlsGetValue(slot));
  if (!globals) {
    globals = static_cast<__cxa_eh_globals*>(std::calloc(1, sizeof(__cxa_eh_globals)));
    if (!globals || !TlsSetValue(slot, globals)) std::terminate();
  }
  return globals;
}

__cxa_eh_globals* __cxa_get_globals_fast() noexcept { return __cxa_get_globals(); }

}  // extern "C"
}  // namespace __cxxabiv1
