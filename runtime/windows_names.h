// What Windows makes of a name, wherever it is asked: the stub's entry-name rule, the builder's
// checks and the in-memory model of a Windows volume all go by these facts. (How Windows
// compares letter case is in sfxkit/file_systems/windows_case.h, which the stub does not need.)
#ifndef SFX_RUNTIME_WINDOWS_NAMES_H_
#define SFX_RUNTIME_WINDOWS_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime {

// A program that is not long-path aware gets at most this many UTF-16 units in a file's full
// path (MAX_PATH counts the terminating zero) and kMaxDirectoryPath in a folder's, which leaves
// room for an 8.3 name below it.
inline constexpr size_t kMaxFilePath = 259;
inline constexpr size_t kMaxDirectoryPath = 247;
// NTFS and FAT hold at most 255 UTF-16 units in one file or folder name.
inline constexpr size_t kMaxNameUnits = 255;

// True when one part of a path (UTF-8, no separator) names a device: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9 and COM or LPT with a superscript 1, 2 or 3, in any
// letter case, alone or followed by "." and anything, with spaces before that "." ignored.
// Windows versions differ in which of the forms with an extension they still treat as devices;
// refusing them all is the only rule that holds on every one.
bool IsReservedDeviceName(std::string_view part);

}  // namespace runtime

#endif  // SFX_RUNTIME_WINDOWS_NAMES_H_
