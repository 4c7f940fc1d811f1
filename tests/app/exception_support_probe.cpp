// The stub's exception support at work in a program linked like the stub (its own entry, its
// linker script, no libsupc++ allocator, no libgcc FDE finder, no POSIX threads), built with
// canaries (SFX_RUNTIME_CANARIES): it throws objects of many sizes, nested and rethrown, through
// libsupc++'s __cxa_throw and libgcc's unwinder, once with the heap refusing every block so that
// the reserve slots carry the exceptions, and asks the FDE finder for the code of every kind of
// frame a throw passes; it also checks that the start-up runs the static constructors and, at
// exit, their destructors. Whatever breaks is printed as a sentence that names the assumption,
// and the exit code is then not 0.
#include <windows.h>

#include <unwind.h>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "app/exception_layout.h"
#include "runtime/exceptions.h"

namespace {

void Print(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

[[noreturn]] void Fail(const char* sentence) {
  Print("exception support probe: ");
  Print(sentence);
  Print("\n");
  ExitProcess(1);
}

// malloc and calloc as the probe lets them answer: while refusing, every block is refused.
volatile bool refuseMemory = false;
volatile unsigned refused = 0;

}  // namespace

extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  if (refuseMemory) {
    refused = refused + 1;
    return nullptr;
  }
  return __real_malloc(size);
}

extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_calloc(size_t count, size_t size) {
  if (refuseMemory) {
    refused = refused + 1;
    return nullptr;
  }
  return __real_calloc(count, size);
}

void app::ReportBrokenAssumption(const char* sentence) { Fail(sentence); }

namespace {

// The start-up (app/startup.cpp) runs the static constructors before the program main, and
// exit() runs their destructors through the table its atexit fills: the last line printed.
bool staticsConstructed = false;
struct TStaticObject {
  TStaticObject() { staticsConstructed = true; }
  ~TStaticObject() { Print("exception support probe: static destructors ran at exit\n"); }
} staticObject;

}  // namespace

// libgcc's FDE lookup, which exception_support.cpp replaces.
struct TUnwindBases {
  void* tbase;
  void* dbase;
  void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, TUnwindBases* bases);
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class,
                                                    _Unwind_Exception*, _Unwind_Context*);

namespace {

template <size_t kSize>
struct TPayload {
  unsigned char bytes[kSize];
};

// Throws a kSize-byte object filled with a pattern and checks it on the way back.
template <size_t kSize>
__attribute__((noinline)) void ThrowAndCatch() {
  try {
    TPayload<kSize> payload;
    std::memset(payload.bytes, static_cast<int>(kSize & 0xFF), kSize);
    throw payload;
  } catch (const TPayload<kSize>& caught) {
    for (unsigned char byte : caught.bytes) {
      if (byte != static_cast<unsigned char>(kSize & 0xFF)) {
        Fail("a thrown object came back changed: the run-time's header overlaps it");
      }
    }
  }
}

__attribute__((noinline)) void ThrowRuntimeError(int depth) {
  std::string keep(100, 'x');  // a cleanup on the way out
  if (depth == 0) throw runtime::EReadError(runtime::kStreamReadErrorText);
  ThrowRuntimeError(depth - 1);
}

// Four exceptions in flight at once, each caught and a new one thrown inside the handler, then
// rethrown outward: all four reserve slots when the heap refuses.
__attribute__((noinline)) int NestedThrows(int depth) {
  if (depth == 0) return 0;
  int sum = 0;
  try {
    throw depth;
  } catch (int value) {
    try {
      sum = value + NestedThrows(depth - 1);
    } catch (...) {
      throw;
    }
  }
  return sum;
}

void ThrowEverySize() {
  ThrowAndCatch<1>();
  ThrowAndCatch<4>();
  ThrowAndCatch<16>();
  ThrowAndCatch<100>();
  ThrowAndCatch<400>();
  ThrowAndCatch<400>();  // the largest that fits a reserve slot with the header and a canary
  ThrowAndCatch<2000>();
}

void ThrowThroughLibraryCode() {
  try {
    ThrowRuntimeError(5);
    Fail("a runtime::EReadError was not thrown");
  } catch (const runtime::EStreamError& error) {
    if (error.Message() != runtime::kStreamReadErrorText) Fail("an exception lost its message");
  }
  try {
    std::string tooLong;
    tooLong.reserve(tooLong.max_size() + 1);  // std::__throw_length_error, replaced
    Fail("std::string grew past its maximum");
  } catch (const std::bad_alloc&) {
  }
  try {
    try {
      throw runtime::EOutOfMemory(runtime::kOutOfMemoryText);
    } catch (const runtime::Exception&) {
      throw;
    }
  } catch (const runtime::EOutOfMemory&) {
  }
  if (NestedThrows(4) != 10) Fail("nested exceptions gave a wrong result");
}

// Every kind of frame a throw passes has an unwind entry the finder can see: the program's own,
// the C++ run-time's throw and personality routine, libgcc's unwinder.
void FindUnwindEntries() {
  const struct {
    const char* name;
    void* code;
  } frames[] = {
      {"a function of the program", reinterpret_cast<void*>(&ThrowRuntimeError)},
      {"a template instance of the program", reinterpret_cast<void*>(&ThrowAndCatch<100>)},
      {"libsupc++'s __cxa_throw", reinterpret_cast<void*>(&__cxa_throw)},
      {"libsupc++'s __gxx_personality_v0", reinterpret_cast<void*>(&__gxx_personality_v0)},
      {"libgcc's _Unwind_RaiseException", reinterpret_cast<void*>(&_Unwind_RaiseException)},
  };
  for (const auto& frame : frames) {
    TUnwindBases bases{};
    void* pc = static_cast<char*>(frame.code) + 1;
    if (!_Unwind_Find_FDE(pc, &bases) ||
        reinterpret_cast<uintptr_t>(bases.func) > reinterpret_cast<uintptr_t>(pc)) {
      char sentence[400] = "no unwind entry for ";
      std::strcat(sentence, frame.name);
      std::strcat(sentence,
                  ": _Unwind_Find_FDE (app/exception_support.cpp) misses code that a throw "
                  "passes; the tables from __stub_eh_frame_begin (the stub's linker script) do "
                  "not hold it, or an entry is encoded in a way the finder does not read");
      Fail(sentence);
    }
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::set_terminate([] {
    Fail(
        "a throw ended in std::terminate: the unwinder found no unwind entry for a frame "
        "(_Unwind_Find_FDE, app/exception_support.cpp), or the allocator had no memory and no "
        "free reserve slot, or the thread's exception state could not be had");
  });
  if (!staticsConstructed) {
    Fail(
        "the static constructors did not run before the program main: the start-up's __main "
        "call (app/startup.cpp) no longer reaches them");
  }
  FindUnwindEntries();

  // The heap refuses every block from the first throw on: the thread's exception state and the
  // exceptions themselves must do without it (the reserve slots, which each catch gives back,
  // so that any number of them can come one after another).
  refuseMemory = true;
  for (int round = 0; round < 20; ++round) {
    ThrowAndCatch<1>();
    ThrowAndCatch<400>();
    if (NestedThrows(4) != 10) Fail("nested exceptions in the reserve slots gave a wrong result");
    try {
      throw runtime::EOutOfMemory(runtime::kOutOfMemoryText);  // its short text needs no heap
    } catch (const runtime::EOutOfMemory&) {
    }
  }
  refuseMemory = false;
  if (refused == 0) Fail("the heap was never asked while it refused: the test proves nothing");

  for (int round = 0; round < 3; ++round) {
    ThrowEverySize();
    ThrowThroughLibraryCode();
  }

  Print("exception support probe: every throw came back, canaries intact, reserve slots used\n");
  return 0;
}
