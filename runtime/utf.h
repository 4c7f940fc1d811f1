// UTF-8 <-> UTF-16 conversion. Every string inside the program is UTF-8; only what is handed to
// the operating system is a UTF-16 copy. Invalid input sequences become U+FFFD.
#ifndef SFX_RUNTIME_UTF_H_
#define SFX_RUNTIME_UTF_H_

#include <string>
#include <string_view>

namespace runtime {

std::u16string Utf8ToUtf16(std::string_view utf8);
// True when bytes is well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
std::string Utf16ToUtf8(std::u16string_view utf16);

#ifdef _WIN32
// The same for the Windows API's wchar_t strings (16-bit there).
std::wstring ToWide(std::string_view utf8);
std::string FromWide(std::wstring_view wide);
#endif

}  // namespace runtime

#endif  // SFX_RUNTIME_UTF_H_
