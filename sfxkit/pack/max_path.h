// The path lengths Windows allows a program that is not long-path aware, as the stub is not:
// its manifest says longPathAware false, so every path it hands to Windows is held to MAX_PATH.
#ifndef SFX_SFXKIT_PACK_MAX_PATH_H_
#define SFX_SFXKIT_PACK_MAX_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/windows_names.h"

namespace sfxkit {

using runtime::kMaxPath;

// The length of a UTF-8 text in UTF-16 code units, the characters Windows counts in a path.
size_t WindowsPathLength(std::string_view utf8);

// The path the stub writes a stored name to below a preset target folder: the folder with "\"
// appended unless it ends in a separator, then the name with every "/" turned into "\".
std::string StubEntryPath(std::string_view targetDir, std::string_view storedName);

// True when Windows refuses path (a file's) for being too long: kMaxPath characters or more.
inline bool FilePathTooLong(std::string_view path) {
  return WindowsPathLength(path) > runtime::kMaxFilePath;
}
// The same for a folder the stub creates (given without a trailing separator): more than
// runtime::kMaxDirectoryPath characters.
inline bool DirectoryPathTooLong(std::string_view path) {
  return WindowsPathLength(path) > runtime::kMaxDirectoryPath;
}

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_MAX_PATH_H_
