/*
 * Converts paths to and from UTF-8 and answers where a path leads, whether it is a link and
 * whether two paths are one file. Each function has a Windows and a POSIX form, and the three that
 * look at the disk report failure by ec or false.
 */
#include "sfxkit/system/paths.h"

#include "runtime/utf.h"

#ifdef _WIN32
#include <windows.h>

#include "runtime/unique_handle.h"
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace sfxkit {

fs::path PathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  return fs::path(runtime::ToWide(utf8));
#else
  return fs::path(std::string(utf8));
#endif
}

std::string PathToUtf8(const fs::path& path) {
#ifdef _WIN32
  return runtime::FromWide(path.native());
#else
  return path.native();
#endif
}

fs::path FinalPath(const fs::path& path, std::error_code& ec) {
#ifdef _WIN32
  ec.clear();
  // Asks for no access rights and shares everything, so a file in use can be opened; the backup
  // flag lets folders be opened too.
  runtime::TUniqueFileHandle handle(
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = handle ? GetFinalPathNameByHandleW(handle.Get(), final.data(),
                                               static_cast<DWORD>(final.size()), 0)
                   : 0;
  // When the buffer is too small the call returns the size needed with the closing null, otherwise
  // the length without it; hence n >= size means grow and ask again.
  if (n >= final.size()) {
    final.resize(n);
    n = GetFinalPathNameByHandleW(handle.Get(), final.data(), static_cast<DWORD>(final.size()), 0);
  }
  if (n == 0 || n >= final.size()) {
    ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return {};
  }
  final.resize(n);
  // The result is in the \\?\ namespace; the rest of the program works with ordinary paths.
  if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) return fs::path(L"\\\\" + final.substr(8));
  if (final.compare(0, 4, L"\\\\?\\") == 0) return fs::path(final.substr(4));
  return fs::path(final);
#else
  return fs::canonical(path, ec);
#endif
}

bool IsLink(const fs::path& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
#endif
}

bool SameFile(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  std::error_code ec;
  return fs::equivalent(a, b, ec);
#else
  // stat does not open the file, so a FIFO cannot make this wait.
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
}

}  // namespace sfxkit
