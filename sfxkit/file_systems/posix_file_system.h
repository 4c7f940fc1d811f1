// The POSIX file system as an extraction run sees it: "\" separates parts as "/" does, and below
// an optional folder every part of a path is matched to an existing entry without regard to
// letter case, the way Windows matches names, so that a run over it writes the files it would
// write on Windows ("A" then "a/b" fails there as it does on Windows).
#ifndef SFX_SFXKIT_FILE_SYSTEMS_POSIX_FILE_SYSTEM_H_
#define SFX_SFXKIT_FILE_SYSTEMS_POSIX_FILE_SYSTEM_H_

#ifndef _WIN32

#include <map>
#include <memory>
#include <string>

#include "runtime/file_system.h"

namespace sfxkit {

class TPosixFileSystem : public runtime::TFileSystem {
 public:
  // caseInsensitiveBelow: the folder below which letter case is ignored (not the folder itself
  // nor its parents); empty for none. Entries that exist below it are listed once, when a name
  // is first missed there; the listing then follows what this object creates. Others changing
  // the folder meanwhile may go unseen.
  explicit TPosixFileSystem(std::string caseInsensitiveBelow = {});

  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool IsReparsePoint(const std::string& path) override;
  void ForceDirectories(const std::string& dir) override;
  // The stream refuses to open a symbolic link at path (O_NOFOLLOW), whatever was checked before.
  std::unique_ptr<runtime::TStream> CreateFileStream(const std::string& path) override;
  // Names the path as the system is given it; the reason is ELOOP's text.
  runtime::EFCreateError ReparsePointRefusal(const std::string& path) override;

  // The path the system is given for path: separators made "/", parts below the folder matched.
  std::string Resolve(const std::string& path);

 private:
  // The entries of dir by their names in capitals; loaded on first use.
  std::map<std::u16string, std::string>& Listing(const std::string& dir);
  void Remember(const std::string& resolvedPath);

  std::string root_;
  std::map<std::string, std::map<std::u16string, std::string>> listings_;
};

}  // namespace sfxkit

#endif  // _WIN32

#endif  // SFX_SFXKIT_FILE_SYSTEMS_POSIX_FILE_SYSTEM_H_
