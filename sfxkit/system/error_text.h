// The system's texts for errors, shaped to end one of the builder's sentences.
#ifndef SFX_SFXKIT_SYSTEM_ERROR_TEXT_H_
#define SFX_SFXKIT_SYSTEM_ERROR_TEXT_H_

#include <string>
#include <string_view>
#include <system_error>

#include "runtime/exceptions.h"

namespace sfxkit {

// What every message says of a file or folder that is not there, whichever call found it.
inline constexpr char kNoSuchFileText[] = "no such file";

// The C library's text for an errno value, lower-case first letter, as a message ends in it
// (kNoSuchFileText for ENOENT); the functions below give the same words.
std::string ErrnoText(int error);
// The same for an error code of std::filesystem (an errno value, or on Windows a system error).
std::string ErrorCodeText(const std::error_code& error);
// The system's text for the error of the call that just failed (errno, or on Windows
// GetLastError()), as ErrnoText gives it. Call it before anything else can change that error.
std::string LastErrorText();
// The system's reason in a stream's failure `Unable to open file "<path>": <reason>` (or create),
// as a message ends in it; the whole message when it has another form.
std::string StreamFailureReason(const runtime::Exception& e, std::string_view path);
// A stream's failure to open an input (`Unable to open file "<path>": <reason>`) in the builder's
// words: `cannot read "<path>": <reason>`; any other message as it is.
std::string OpenFailureSentence(const runtime::Exception& e);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SYSTEM_ERROR_TEXT_H_
