// The layouts the stub's exception support takes for granted (app/exception_layout.h), measured
// in the real libsupc++ this program links: the header __cxa_allocate_exception puts in front of
// a thrown object, and the per-thread exception state behind __cxa_get_globals. Linked with
// malloc and libgcc's emulated-TLS lookup wrapped (tests/app/CMakeLists.txt), so that the
// library's own allocations can be seen.
#include "app/exception_layout.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <typeinfo>

namespace {

// What the wrapped functions saw while a test asked them to look.
volatile bool watchMalloc = false;
void* volatile lastBlock = nullptr;
volatile size_t lastRequest = 0;

// libgcc's control record of one emulated thread-local variable: its size comes first.
struct TEmulatedTlsObject {
  uintptr_t size;
  uintptr_t align;
  void* location;
  void* initialValue;
};
volatile bool watchTls = false;
volatile uintptr_t lastTlsSize = 0;

}  // namespace

extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  void* block = __real_malloc(size);
  if (watchMalloc) {
    watchMalloc = false;
    lastBlock = block;
    lastRequest = size;
  }
  return block;
}

extern "C" void* __real___emutls_get_address(TEmulatedTlsObject* object);
extern "C" void* __wrap___emutls_get_address(TEmulatedTlsObject* object) {
  if (watchTls) {
    watchTls = false;
    lastTlsSize = object->size;
  }
  return __real___emutls_get_address(object);
}

namespace {

using app::kExceptionHeaderSize;
using app::TCxaExceptionLayout;

TEST(ExceptionLayoutTest, TheRealAllocatorPutsKExceptionHeaderSizeBytesInFrontOfAThrownObject) {
  for (size_t thrownSize : {1u, 4u, 24u, 100u, 4000u}) {
    SCOPED_TRACE(testing::Message() << "thrown object of " << thrownSize << " bytes");
    watchMalloc = true;
    void* thrown = __cxxabiv1::__cxa_allocate_exception(thrownSize);
    watchMalloc = false;
    ASSERT_NE(lastBlock, nullptr) << "__cxa_allocate_exception took no memory from malloc";
    size_t header = static_cast<size_t>(static_cast<char*>(thrown) - static_cast<char*>(lastBlock));
    EXPECT_EQ(header, kExceptionHeaderSize)
        << "libsupc++'s __cxa_allocate_exception puts 0x" << std::hex << header
        << " bytes in front of a thrown object, and kExceptionHeaderSize (app/exception_layout.h) "
           "is 0x"
        << kExceptionHeaderSize << ": the stub's allocator reserves a header of the wrong size";
    EXPECT_EQ(lastRequest - thrownSize, kExceptionHeaderSize)
        << "libsupc++ asks malloc for the thrown object and a header of another size";
    __cxxabiv1::__cxa_free_exception(thrown);
  }
}

// A thread's first use of the library's state: it is an emulated thread-local variable, which
// libgcc finds by its control record, and that holds its size.
DWORD WINAPI ReadStateSizeOnFirstUse(void* size) {
  watchTls = true;
  void* volatile globals = __cxxabiv1::__cxa_get_globals();
  watchTls = false;
  (void)globals;
  *static_cast<uintptr_t*>(size) = lastTlsSize;
  return 0;
}

TEST(ExceptionLayoutTest, ThePerThreadStateIsAsLargeAsTheStubsLayout) {
  uintptr_t size = 0;
  HANDLE thread = CreateThread(nullptr, 0, &ReadStateSizeOnFirstUse, &size, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_EQ(size, sizeof(__cxxabiv1::__cxa_eh_globals))
      << "libsupc++'s __cxa_eh_globals is " << size << " bytes and the stub's "
      << "(app/exception_layout.h) " << sizeof(__cxxabiv1::__cxa_eh_globals)
      << ": the stub allocates the per-thread exception state with the wrong size";
}

__cxxabiv1::__cxa_eh_globals* Globals() { return __cxxabiv1::__cxa_get_globals(); }

// The __cxa_exception the state names, read through the stub's layout.
const TCxaExceptionLayout* Caught() {
  return static_cast<const TCxaExceptionLayout*>(Globals()->caughtExceptions);
}

const void* ObjectAfter(const TCxaExceptionLayout* header) { return header + 1; }

struct TOuter {
  int value;
};
struct TInner {
  char text[40];
};

TEST(ExceptionLayoutTest, CaughtExceptionsNamesTheInnermostCaughtExceptionsHeader) {
  EXPECT_EQ(Globals()->caughtExceptions, nullptr);
  try {
    throw TOuter{7};
  } catch (TOuter& outer) {
    const TCxaExceptionLayout* header = Caught();
    ASSERT_NE(header, nullptr) << "__cxa_eh_globals::caughtExceptions is not at offset 0";
    EXPECT_EQ(ObjectAfter(header), &outer)
        << "the caught exception's header (app/exception_layout.h) does not end where the thrown "
           "object begins";
    EXPECT_EQ(*header->exceptionType, typeid(TOuter)) << "exceptionType is not the first field";
    EXPECT_EQ(header->handlerCount, 1);
    try {
      throw TInner{};
    } catch (TInner& inner) {
      const TCxaExceptionLayout* innerHeader = Caught();
      EXPECT_EQ(ObjectAfter(innerHeader), &inner);
      EXPECT_EQ(innerHeader->nextException, header)
          << "nextException is not where the layout has it";
    }
    EXPECT_EQ(Caught(), header);
  }
  EXPECT_EQ(Globals()->caughtExceptions, nullptr);
}

// While unwinding: the count of uncaught exceptions read through the stub's layout and by the
// library itself.
struct TCountWhileUnwinding {
  unsigned* throughLayout;
  int* byLibrary;
  ~TCountWhileUnwinding() {
    *throughLayout = Globals()->uncaughtExceptions;
    *byLibrary = std::uncaught_exceptions();
  }
};

TEST(ExceptionLayoutTest, UncaughtExceptionsCountsWhatIsInFlight) {
  EXPECT_EQ(Globals()->uncaughtExceptions, 0u);
  unsigned throughLayout = 99;
  int byLibrary = 99;
  try {
    TCountWhileUnwinding counter{&throughLayout, &byLibrary};
    throw TOuter{1};
  } catch (const TOuter&) {
  }
  EXPECT_EQ(byLibrary, 1);
  EXPECT_EQ(throughLayout, static_cast<unsigned>(byLibrary))
      << "__cxa_eh_globals::uncaughtExceptions (app/exception_layout.h) is not where libsupc++ "
         "counts the exceptions in flight";
  EXPECT_EQ(Globals()->uncaughtExceptions, 0u);
}

}  // namespace
