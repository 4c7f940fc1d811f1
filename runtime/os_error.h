// The operating system's own text for an error code or an HRESULT.
#ifndef SFX_RUNTIME_OS_ERROR_H_
#define SFX_RUNTIME_OS_ERROR_H_

#include <cstdint>
#include <string>

namespace runtime {

// FormatMessageW from the system's message table in the user's default language, inserts
// ignored, one trailing CR LF removed, as UTF-8. Empty when the system has no text for code.
std::string SystemErrorText(uint32_t code);

// The message of a failed operation on a named thing: `Unable to <action> "<name>": <the
// system's text for code>`, without the colon and the text when code is 0 (no error recorded).
// action is, for example, "open file" or "create window".
std::string FailureMessage(const char* action, const std::string& name, uint32_t code);

}  // namespace runtime

#endif  // SFX_RUNTIME_OS_ERROR_H_
