// The POSIX file system as an extraction run sees it, made to give the stub's results on Windows:
// "\" separates the parts of a path as "/" does, and below the target folder
// - every name is matched to an existing entry without regard to letter case, by Windows' own
//   table (sfxkit/file_systems/windows_case.h), so that "A" then "a/b" fails as it does there;
// - a name that may be the short (8.3) name of an entry there is refused as the stub refuses it;
// - a name holding a character Windows allows in no name, or longer than Windows allows, is
//   refused; bytes that are no UTF-8 become U+FFFD, as the stub's conversion to UTF-16 makes them;
// - the walk goes by open folders (openat, mkdirat, renameat, with O_NOFOLLOW), so that a symbolic
//   link is never entered and a folder swapped after it was opened redirects nothing.
// The target folder itself is opened by its path, links followed: it is the user's choice.
// Error texts are the system's (strerror); the Windows rules give EINVAL and ENAMETOOLONG.
#ifndef SFX_SFXKIT_FILE_SYSTEMS_POSIX_FILE_SYSTEM_H_
#define SFX_SFXKIT_FILE_SYSTEMS_POSIX_FILE_SYSTEM_H_

#ifndef _WIN32

#include <memory>
#include <string>

#include "runtime/file_system.h"

namespace sfxkit {

class TPosixFileSystem : public runtime::TFileSystem {
 public:
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  void ForceDirectories(const std::string& dir) override;
  std::unique_ptr<runtime::TFolder> OpenTargetFolder(const std::string& path,
                                                     uint32_t& error) override;
  runtime::EFCreateError CreateError(const std::string& path, uint32_t error) override;
};

}  // namespace sfxkit

#endif  // _WIN32

#endif  // SFX_SFXKIT_FILE_SYSTEMS_POSIX_FILE_SYSTEM_H_
