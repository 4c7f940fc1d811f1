// A fresh folder under the system's temporary folder for one Windows test, removed with all it
// holds when the test ends.
#ifndef SFX_TESTS_RUNTIME_TEMP_FOLDER_H_
#define SFX_TESTS_RUNTIME_TEMP_FOLDER_H_

#include <windows.h>

#include <string>

#include "runtime/utf.h"

namespace testsupport {

inline void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = dir + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

class TTempFolder {
 public:
  // tag makes the name unique among the tests running at the same time.
  explicit TTempFolder(const std::string& tag) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    static int serial = 0;
    path_ = runtime::FromWide(temp) + "sfxcore-" + tag + "-" +
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    CreateDirectoryW(runtime::ToWide(path_).c_str(), nullptr);
  }
  ~TTempFolder() { RemoveTree(runtime::ToWide(path_)); }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder without a trailing delimiter.
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

}  // namespace testsupport

#endif  // SFX_TESTS_RUNTIME_TEMP_FOLDER_H_
