/*
 * Gives the shell tests UTF-8 file helpers over the wide Windows API, and temporary folders that
 * clean up after themselves. Failures raise nothing: writes and directory calls drop them, and a
 * read that fails gives an empty string. A temporary folder leans on the recursive delete at both
 * ends of its life.
 */
#include "tests/shell/support/shell_test_support.h"

#include <atomic>

#include "runtime/utf.h"

namespace shelltest {

using runtime::FromWide;
using runtime::ToWide;

namespace {

std::string TempPath() {
  std::wstring path(MAX_PATH + 1, L'\0');
  path.resize(GetTempPathW(static_cast<DWORD>(path.size()), path.data()));
  return FromWide(path);
}

}  // namespace

TTempDir::TTempDir() : TTempDir(TempPath()) {}

TTempDir::TTempDir(const std::string& base) {
  static std::atomic<int> counter{0};
  // Process id and counter keep names apart between processes and within one, as in
  // "sfxshell-1234-0\".
  path_ = base + "sfxshell-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(counter++) + "\\";
  // Process ids recur, so a folder left by an earlier run may bear this name; it must go for the
  // new one to start empty.
  RemoveTree(path_);
  MakeDirectory(path_);
}

TTempDir::~TTempDir() { RemoveTree(path_); }

void WriteFileText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileW(ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string ReadFileText(const std::string& path) {
  HANDLE file = CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
  CloseHandle(file);
  text.resize(read);
  return text;
}

void MakeDirectory(const std::string& path) { CreateDirectoryW(ToWide(path).c_str(), nullptr); }

bool PathExists(const std::string& path) {
  return GetFileAttributesW(ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::string& path) {
  std::wstring dir = ToWide(path);
  if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(dir.c_str());
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // Following these entries would recurse into the folder itself and its parent.
      if (name == L"." || name == L"..") continue;
      RemoveTree(FromWide(dir + L"\\" + name));
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // Succeeds only on an empty folder, so the children go first and the search handle is closed
  // before this.
  RemoveDirectoryW(dir.c_str());
}

bool WaitForFile(const std::string& path, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (!PathExists(path)) {
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32.
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

std::string TestProgramDir() {
  std::wstring self(MAX_PATH + 1, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  // The + 1 keeps the backslash: "C:\t\a.exe" gives "C:\t\".
  return FromWide(self.substr(0, self.find_last_of(L'\\') + 1));
}

}  // namespace shelltest
