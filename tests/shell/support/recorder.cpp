// A stand-in for an extracted program: writes its working directory and its command line (UTF-8,
// one per line) to "<its own path>.txt" and exits. Built as a GUI program, so that the shell
// starts it without a console.
#include <windows.h>

#include <string>

#include "runtime/utf.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring directory(32768, L'\0');
  directory.resize(GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
  std::string text =
      runtime::FromWide(directory) + "\n" + runtime::FromWide(GetCommandLineW()) + "\n";

  // Written under a temporary name and renamed, so a reader never sees half a file.
  std::wstring partial = self + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return MoveFileExW(partial.c_str(), (self + L".txt").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
