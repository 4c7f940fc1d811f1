// The exception classes that carry the program's failures. Every message is UTF-8.
//
// The hierarchy is deliberately not rooted in std::exception: <stdexcept> drags a second
// std::string implementation into the stub. Code that must not let anything escape (the window
// procedure) catches runtime::Exception, std::bad_alloc and then everything else.
#ifndef SFX_RUNTIME_EXCEPTIONS_H_
#define SFX_RUNTIME_EXCEPTIONS_H_

#include <cstdint>
#include <string>

namespace runtime {

class Exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  virtual ~Exception() = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;

  const std::string& Message() const { return message_; }
  // The class name as the error reporting and the tests know it ("EReadError", ...).
  virtual const char* ClassName() const { return "Exception"; }

 private:
  std::string message_;
};

#define SFX_DECLARE_EXCEPTION(Name, Base)                                   \
  class Name : public Base {                                                \
   public:                                                                  \
    using Base::Base;                                                       \
    const char* ClassName() const override { return #Name; }                \
  }

SFX_DECLARE_EXCEPTION(EStreamError, Exception);
SFX_DECLARE_EXCEPTION(EFOpenError, EStreamError);
SFX_DECLARE_EXCEPTION(EFCreateError, EStreamError);
SFX_DECLARE_EXCEPTION(EFilerError, EStreamError);
SFX_DECLARE_EXCEPTION(EReadError, EFilerError);
SFX_DECLARE_EXCEPTION(EWriteError, EFilerError);
SFX_DECLARE_EXCEPTION(Ezliberror, EStreamError);
SFX_DECLARE_EXCEPTION(Edecompressionerror, Ezliberror);
SFX_DECLARE_EXCEPTION(EOleError, Exception);
SFX_DECLARE_EXCEPTION(EInvalidCast, Exception);
// Raised in place of std::bad_alloc wherever the program itself notices that memory ran out.
SFX_DECLARE_EXCEPTION(EOutOfMemory, Exception);

#undef SFX_DECLARE_EXCEPTION

// A failed COM call: the message is the system's text for the HRESULT (possibly empty).
class EOleSysError : public EOleError {
 public:
  EOleSysError(std::string message, int32_t errorCode, int32_t helpContext = 0)
      : EOleError(std::move(message)), errorCode_(errorCode), helpContext_(helpContext) {}
  const char* ClassName() const override { return "EOleSysError"; }
  int32_t ErrorCode() const { return errorCode_; }
  int32_t HelpContext() const { return helpContext_; }

 private:
  int32_t errorCode_;
  int32_t helpContext_;
};

// The fixed messages of the stream errors.
inline constexpr const char* kStreamReadErrorText = "Stream read error";
inline constexpr const char* kStreamWriteErrorText = "Stream write error";
inline constexpr const char* kInvalidCastText = "Invalid type cast";
inline constexpr const char* kOutOfMemoryText = "Out of memory";

}  // namespace runtime

#endif  // SFX_RUNTIME_EXCEPTIONS_H_
