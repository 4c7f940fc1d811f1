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
// The length of the well-formed UTF-8 sequence that starts at bytes[at] (1 to 4), or 0 when
// none does there (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
size_t Utf8SequenceLength(std::string_view bytes, size_t at);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The count of UTF-16 units Utf8ToUtf16 makes of utf8 (what Windows counts in a name or path);
// for bytes that are no UTF-8 an estimate near it.
size_t Utf16Length(std::string_view utf8);

#ifdef _WIN32
// The same for the Windows API's wchar_t strings (16-bit there).
std::wstring ToWide(std::string_view utf8);
std::string FromWide(std::wstring_view wide);
#endif

}  // namespace runtime

#endif  // SFX_RUNTIME_UTF_H_
