// What the stub's exception support (exception_support.cpp) takes for granted about the C++
// run-time whose allocator and per-thread state it replaces: the header libsupc++ puts in front of
// every thrown object, and the per-thread exception state libsupc++ reads and writes through
// __cxa_get_globals. Both layouts are the Itanium C++ ABI's as GCC implements it for i686.
//
// Three checks hold them to the compiler in use, each failing with a sentence that names what
// broke: the static_asserts below tie the header size to this compiler's <unwind.h>;
// tests/app/exception_layout_test.cpp measures both layouts in the real libsupc++; and the probe
// tests/app/exception_support_probe.cpp, linked like the stub, runs the replacements with
// canaries around every block they hand to the run-time (SFX_RUNTIME_CANARIES, never in the
// shipped stub).
#ifndef SFX_APP_EXCEPTION_LAYOUT_H_
#define SFX_APP_EXCEPTION_LAYOUT_H_

#include <unwind.h>

#include <cstddef>
#include <exception>
#include <typeinfo>

namespace app {

// __cxa_exception: the run-time's record of one exception, ending in the unwinder's header,
// which ends where the thrown object begins.
struct TCxaExceptionLayout {
  std::type_info* exceptionType;
  void (*exceptionDestructor)(void*);
  void (*unexpectedHandler)();
  std::terminate_handler terminateHandler;
  TCxaExceptionLayout* nextException;
  int handlerCount;
  int handlerSwitchValue;
  const unsigned char* actionRecord;
  const unsigned char* languageSpecificData;
  _Unwind_Ptr catchTemp;
  void* adjustedPtr;
  _Unwind_Exception unwindHeader;
};

// __cxa_refcounted_exception: GCC's reference count (for std::exception_ptr) in front of it. This
// is the whole header that __cxa_allocate_exception reserves before the thrown object.
struct TCxaRefcountedExceptionLayout {
  int referenceCount;
  TCxaExceptionLayout exception;
};

// The size of that header. The run-time writes it at (thrown object - kExceptionHeaderSize): a
// smaller value lets it write in front of the block the allocator handed out.
inline constexpr std::size_t kExceptionHeaderSize = 0x60;

static_assert(sizeof(TCxaRefcountedExceptionLayout) == kExceptionHeaderSize,
              "kExceptionHeaderSize is not sizeof(__cxa_refcounted_exception) of this compiler's "
              "<unwind.h>: the exception header libsupc++ writes in front of a thrown object has "
              "another size");

#ifdef SFX_RUNTIME_CANARIES
// Called by the canary build of the exception support when the run-time wrote where the layouts
// above say it does not; defined by the program that links that build.
void ReportBrokenAssumption(const char* sentence);
#endif

}  // namespace app

namespace __cxxabiv1 {

// The run-time's per-thread exception state: the innermost caught exception (its
// __cxa_exception) and the number of exceptions thrown and not yet caught.
struct __cxa_eh_globals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

}  // namespace __cxxabiv1

#endif  // SFX_APP_EXCEPTION_LAYOUT_H_
