#include <windows.h>

#include "runtime/file_stream.h"
#include "runtime/file_system.h"
#include "runtime/path.h"
#include "runtime/unique_handle.h"
#include "runtime/utf.h"

namespace runtime {

namespace {

bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// The attributes of what path names, following a symbolic link or junction to its target;
// INVALID_FILE_ATTRIBUTES when there is nothing (or a dangling link).
DWORD TargetAttributes(const std::string& path) {
  if (HoldsNul(path)) return INVALID_FILE_ATTRIBUTES;
  std::wstring wide = ToWide(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return attributes;
  }
  // GetFileAttributesW describes the link itself; opening it follows the link.
  TUniqueFileHandle handle(
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.Get(), &info)) return INVALID_FILE_ATTRIBUTES;
  return info.dwFileAttributes;
}

class TWindowsFileSystem : public TFileSystem {
 public:
  bool FileExists(const std::string& path) override {
    DWORD attributes = TargetAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool DirectoryExists(const std::string& path) override {
    DWORD attributes = TargetAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool IsReparsePoint(const std::string& path) override {
    if (HoldsNul(path)) return false;
    DWORD attributes = GetFileAttributesW(ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }

  void ForceDirectories(const std::string& dir) override {
    std::string path = dir;
    while (!path.empty() && IsPathDelimiter(path.back())) path.pop_back();
    // Nothing left ("", "\"), a bare drive ("C:") or an existing directory: nothing to create.
    if (path.empty() || path.back() == ':' || HoldsNul(path) || DirectoryExists(path)) return;
    std::string parent = ExtractFilePath(path);
    if (!parent.empty() && parent.size() < path.size()) ForceDirectories(parent);
    CreateDirectoryW(ToWide(path).c_str(), nullptr);
  }

  std::unique_ptr<TStream> CreateFileStream(const std::string& path) override {
    return std::make_unique<TFileStream>(path, TFileMode::kCreateExclusive);
  }

  EFCreateError ReparsePointRefusal(const std::string& path) override {
    return CreateFileError(path, ERROR_CANT_ACCESS_FILE);
  }
};

// A namespace-scope object rather than a function's static: no initialisation guard.
TWindowsFileSystem systemFileSystem;

}  // namespace

TFileSystem& SystemFileSystem() { return systemFileSystem; }

}  // namespace runtime
