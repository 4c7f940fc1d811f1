// The system's texts for errors, shaped to end one of the builder's sentences.
#ifndef SFX_SFXKIT_SYSTEM_ERROR_TEXT_H_
#define SFX_SFXKIT_SYSTEM_ERROR_TEXT_H_

#include <string>
#include <string_view>
#include <system_error>

#include "runtime/exceptions.h"

namespace sfxkit {

// The C library's text for an errno value, lower-case first letter, as a message ends in it.
std::string ErrnoText(int error);
// The same for an error code of std::filesystem (an errno value, or on Windows a system error).
std::string ErrorCodeText(const std::error_code& error);
// The system's text for the error of the call that just failed (errno, or on Windows
// GetLastError()), as ErrnoText gives it. Call it before anything else can change that error.
std::string LastErrorText();
// The system's reason in a stream's failure `Unable to open file "<path>": <reason>` (or create),
// as a message ends in it; the whole message when it has another form.
std::string StreamFailureReason(const runtime::Exception& e, std::string_view path);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SYSTEM_ERROR_TEXT_H_
