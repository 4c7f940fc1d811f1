// The stub's exception support: the pieces of libsupc++, libgcc and the POSIX-threads library
// that a thrown exception passes through, in place of the libraries' own, which bring far more
// than the stub uses (the sizes quoted are what each replacement saved). What they assume about
// the run-time's layouts is in exception_layout.h, with the checks that hold it to the compiler.
//
// Linked into the stub only. Built with SFX_RUNTIME_CANARIES (tests/app), the allocator and the
// per-thread state put canaries around what they hand to the run-time and report damage.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <unwind.h>

#include "app/exception_layout.h"

// The one threading primitive the C++ run-time still asks for once the pieces below replace its
// allocator, its FDE finder and its thread-local exception state: the unwinder's once-flag.
// Supplying it here keeps the POSIX-threads library (about 30 KB) out of the stub. It is correct
// for any number of threads; only the GUI thread ever throws, so a spin is all the waiting there
// is.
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

// Finding the unwind entry (FDE) of a code address, for the unwinder in libgcc. libgcc's own
// finder sorts the entries into a search tree on the first throw and handles any number of
// modules registered by crtbegin, which costs about 8 KB; the stub has one module, links no
// crtbegin (startup.cpp) and throws only on its error path, so a walk over its unwind tables is
// enough. The stub's linker script (app/CMakeLists.txt) marks where they begin with
// __stub_eh_frame_begin and ends them with a zero length. A code address it finds no entry for
// ends a throw in std::terminate, without a word: the probe in tests/app, linked the same way,
// asks it for every kind of frame a throw passes.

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

// Exception objects: the memory for a thrown object and the run-time's header before it
// (kExceptionHeaderSize, exception_layout.h). The library's allocator keeps an emergency pool of
// about 64 KB behind a mutex and brings 2 KB of code; this one takes the heap and, when the heap is
// exhausted, one of a few fixed slots, so that an out-of-memory error can still be thrown and
// reported.
namespace {

using app::kExceptionHeaderSize;

constexpr size_t kReserveSlotSize = 512;
constexpr int kReserveSlots = 4;
// In .bss by name: with -fdata-sections a zero-filled array would otherwise take room in the file.
alignas(16) __attribute__((
    section(".bss"))) unsigned char exceptionReserve[kReserveSlots][kReserveSlotSize];
volatile LONG exceptionReserveUsed[kReserveSlots];

#ifdef SFX_RUNTIME_CANARIES
// The canary build: this many bytes of a known pattern in front of each exception block and
// behind each thread's exception state. 16 keeps the header's 16-byte alignment.
constexpr size_t kCanarySize = 16;

void FillCanary(unsigned char* at) {
  for (size_t i = 0; i < kCanarySize; ++i) at[i] = static_cast<unsigned char>(0xA5 ^ i);
}

bool CanaryIntact(const unsigned char* at) {
  for (size_t i = 0; i < kCanarySize; ++i) {
    if (at[i] != static_cast<unsigned char>(0xA5 ^ i)) return false;
  }
  return true;
}
#else
constexpr size_t kCanarySize = 0;
#endif

}  // namespace

namespace __cxxabiv1 {
extern "C" {

void* __cxa_allocate_exception(size_t thrownSize) noexcept {
  constexpr size_t kOverhead = kCanarySize + kExceptionHeaderSize;
  size_t total = thrownSize + kOverhead;
  auto* block = total < thrownSize ? nullptr : static_cast<unsigned char*>(std::malloc(total));
  if (!block && total <= kReserveSlotSize) {
    for (int slot = 0; slot < kReserveSlots && !block; ++slot) {
      if (InterlockedCompareExchange(&exceptionReserveUsed[slot], 1, 0) == 0) {
        block = exceptionReserve[slot];
      }
    }
  }
  if (!block) std::terminate();
#ifdef SFX_RUNTIME_CANARIES
  FillCanary(block);
#endif
  std::memset(block + kCanarySize, 0, kExceptionHeaderSize);
  return block + kOverhead;
}

void __cxa_free_exception(void* thrown) noexcept {
  auto* block = static_cast<unsigned char*>(thrown) - kExceptionHeaderSize - kCanarySize;
#ifdef SFX_RUNTIME_CANARIES
  if (!CanaryIntact(block)) {
    app::ReportBrokenAssumption(
        "the C++ run-time wrote in front of the exception header the stub's allocator reserves: "
        "kExceptionHeaderSize (exception_layout.h) is smaller than the header libsupc++ puts "
        "before a thrown object");
  }
#endif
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

namespace {

volatile LONG ehGlobalsSlot = -1;  // TLS_OUT_OF_INDEXES until the first call

// The state of the first thread that throws (the GUI thread) needs no heap: its first exception
// may well be an out-of-memory error, thrown when the heap has nothing left. Other threads take
// theirs from the heap.
alignas(__cxa_eh_globals) __attribute__((
    section(".bss"))) unsigned char firstThreadGlobals[sizeof(__cxa_eh_globals) + kCanarySize];
volatile LONG firstThreadGlobalsTaken;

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
    if (InterlockedCompareExchange(&firstThreadGlobalsTaken, 1, 0) == 0) {
      globals = reinterpret_cast<__cxa_eh_globals*>(firstThreadGlobals);
    } else {
      globals =
          static_cast<__cxa_eh_globals*>(std::calloc(1, sizeof(__cxa_eh_globals) + kCanarySize));
    }
    if (!globals || !TlsSetValue(slot, globals)) std::terminate();
#ifdef SFX_RUNTIME_CANARIES
    FillCanary(reinterpret_cast<unsigned char*>(globals + 1));
#endif
  }
#ifdef SFX_RUNTIME_CANARIES
  if (!CanaryIntact(reinterpret_cast<unsigned char*>(globals + 1))) {
    app::ReportBrokenAssumption(
        "the C++ run-time wrote past the end of the per-thread exception state: its "
        "__cxa_eh_globals is larger than the layout in exception_layout.h");
  }
#endif
  return globals;
}

__cxa_eh_globals* __cxa_get_globals_fast() noexcept { return __cxa_get_globals(); }

}  // extern "C"
}  // namespace __cxxabiv1
