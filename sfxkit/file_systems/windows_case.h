// How Windows compares the letter case of names, for the builder's side: the in-memory model of a
// Windows volume, the POSIX file system that mimics it below a folder, and the builder's check
// for names that collide.
#ifndef SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_CASE_H_
#define SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_CASE_H_

#include <string>
#include <string_view>

namespace sfxkit {

// One UTF-16 unit in capitals, as the file system compares names: by the system's own table
// (read under Wine by windows_upcase_probe.cpp), unit by unit, no locale rules ("ß" stays "ß",
// "ς" stays "ς"), surrogates as they are.
char16_t UpcaseUnit(char16_t unit);
// A whole name in capitals, unit by unit.
std::u16string UpcaseName(std::u16string_view name);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_CASE_H_
