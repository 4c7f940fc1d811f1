// What Windows makes of a name, wherever it is asked: the stub's entry-name rule, the builder's
// checks and the in-memory model of a Windows volume all go by these facts. (How Windows
// compares letter case is in sfxkit/file_systems/windows_case.h, which the stub does not need.)
#ifndef SFX_RUNTIME_WINDOWS_NAMES_H_
#define SFX_RUNTIME_WINDOWS_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime {

// MAX_PATH, the terminating zero counted.
inline constexpr size_t kMaxPath = 260;
// A program that is not long-path aware gets at most this many UTF-16 units in a file's full
// path and kMaxDirectoryPath in a folder's, which leaves room for an 8.3 name below it.
inline constexpr size_t kMaxFilePath = kMaxPath - 1;
inline constexpr size_t kMaxDirectoryPath = 247;
// The longest path the wide API takes at all, "\\?\" paths included.
inline constexpr size_t kMaxWidePath = 32767;
// NTFS and FAT hold at most 255 UTF-16 units in one file or folder name.
inline constexpr size_t kMaxNameUnits = 255;

// Besides the separators and the control characters, the characters Windows allows in no file
// or folder name, in the order a refusal names the first it finds.
inline constexpr std::string_view kInvalidNameCharacters = "<>:\"|?*";
// A byte below 0x20, NUL included: Windows allows none in a name.
inline constexpr bool IsControlCharacter(char c) { return static_cast<unsigned char>(c) < 0x20; }
// A control character or one of kInvalidNameCharacters.
inline constexpr bool IsInvalidNameCharacter(char c) {
  return IsControlCharacter(c) || kInvalidNameCharacters.find(c) != std::string_view::npos;
}

// Where a part stands in a path: before a separator, or at its end.
enum class TPartPlace { kInner, kLast };
// What Win32 makes of part, standing at place in a path it is given (not a "\\?\" one): the last
// part loses all its trailing dots and spaces (empty for a part of dots and spaces only), a part
// before a separator one trailing dot ("a..\" is "a.\", "a \" stays "a \"), as Windows' own path
// conversion does (probed under Wine with CreateDirectoryW, CreateFileW and GetFullPathNameW).
// The "." and ".." parts are the caller's to resolve first.
std::string_view Win32PartName(std::string_view part, TPartPlace place);

// True when one part of a path (UTF-8, no separator) names a device: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9 and COM or LPT with a superscript 1, 2 or 3, in any
// letter case, alone or followed by "." and anything, with spaces before that "." ignored.
// Windows versions differ in which of the forms with an extension they still treat as devices;
// refusing them all is the only rule that holds on every one.
bool IsReservedDeviceName(std::string_view part);

}  // namespace runtime

#endif  // SFX_RUNTIME_WINDOWS_NAMES_H_
