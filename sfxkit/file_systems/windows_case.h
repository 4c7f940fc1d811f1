// How Windows compares the letter case of names, for the builder's side: the in-memory model of a
// Windows volume, the POSIX file system that mimics it below a folder, and the builder's check
// for names that collide.
#ifndef SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_CASE_H_
#define SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_CASE_H_

#include <string>
#include <string_view>

namespace sfxkit {

// One UTF-16 unit in capitals, as NTFS compares names: unit by unit, simple mappings only, no
// locale rules ("ß" stays "ß"), surrogates as they are.
char16_t UpcaseUnit(char16_t unit);
// A whole name in capitals, unit by unit.
std::u16string UpcaseName(std::u16string_view name);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_CASE_H_
