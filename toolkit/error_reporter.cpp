#include "toolkit/error_reporter.h"

#include <new>

namespace toolkit {

namespace {

void Report(TErrorReporter& reporter, const runtime::Exception& exception) noexcept {
  try {
    reporter.HandleEventException(exception);
  } catch (...) {
    // Reporting failed (memory ran out while building the dialog); the program carries on.
  }
}

}  // namespace

void ReportExceptionInFlight(TErrorReporter& reporter) noexcept {
  try {
    throw;
  } catch (const runtime::Exception& exception) {
    Report(reporter, exception);
  } catch (const std::bad_alloc&) {
    try {
      runtime::EOutOfMemory outOfMemory(runtime::kOutOfMemoryText);
      Report(reporter, outOfMemory);
    } catch (...) {
    }
  } catch (...) {
    try {
      runtime::Exception unknown("Unknown exception");
      Report(reporter, unknown);
    } catch (...) {
    }
  }
}

}  // namespace toolkit
