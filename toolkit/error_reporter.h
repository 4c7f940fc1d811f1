// Where a toolkit window hands what its message handlers let out. The window procedure catches
// everything a handler throws and passes it on here, so that no exception unwinds through a
// Windows callback; a window knows only this interface, not the application that implements it.
#ifndef SFX_TOOLKIT_ERROR_REPORTER_H_
#define SFX_TOOLKIT_ERROR_REPORTER_H_

#include "runtime/exceptions.h"

namespace toolkit {

class TErrorReporter {
 public:
  // Tells the user of an exception that ended the handling of an event. May throw (memory can run
  // out while the report is made); ReportExceptionInFlight drops what it throws.
  virtual void HandleEventException(const runtime::Exception& exception) = 0;

 protected:
  ~TErrorReporter() = default;
};

// Called from inside a catch block: hands whatever is in flight to reporter, std::bad_alloc as
// runtime::EOutOfMemory and anything that is no runtime::Exception as "Unknown exception".
// Never throws.
void ReportExceptionInFlight(TErrorReporter& reporter) noexcept;

}  // namespace toolkit

#endif  // SFX_TOOLKIT_ERROR_REPORTER_H_
