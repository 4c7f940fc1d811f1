// A small program for the stub to extract and start: it writes what it was started with into a
// file beside itself, named after itself with ".record" added, as UTF-8 lines:
//   cwd=<its working directory>
//   cmdline=<its command line as given>
//   arg=<each argument as the C run-time splits it, the program itself first>
// The file appears whole: it is written under another name and then renamed.
#include <windows.h>

#include <shellapi.h>

namespace {

// Appends text as UTF-8 followed by LF; false when the file does not take it all.
bool WriteLine(HANDLE file, const wchar_t* prefix, const wchar_t* text) {
  const wchar_t* parts[] = {prefix, text};
  for (const wchar_t* part : parts) {
    int wideLength = lstrlenW(part);
    if (wideLength == 0) continue;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, part, wideLength, nullptr, 0, nullptr, nullptr);
    char* utf8 = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (!utf8) return false;
    WideCharToMultiByte(CP_UTF8, 0, part, wideLength, utf8, bytes, nullptr, nullptr);
    DWORD written = 0;
    BOOL ok = WriteFile(file, utf8, bytes, &written, nullptr);
    HeapFree(GetProcessHeap(), 0, utf8);
    if (!ok || written != static_cast<DWORD>(bytes)) return false;
  }
  DWORD written = 0;
  return WriteFile(file, "\n", 1, &written, nullptr) && written == 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  constexpr DWORD kPathChars = 32768;
  auto* self = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, kPathChars * sizeof(wchar_t)));
  auto* cwd = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, kPathChars * sizeof(wchar_t)));
  auto* partial =
      static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (kPathChars + 16) * sizeof(wchar_t)));
  auto* record =
      static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (kPathChars + 16) * sizeof(wchar_t)));
  if (!self || !cwd || !partial || !record) return 1;
  DWORD selfLength = GetModuleFileNameW(nullptr, self, kPathChars);
  if (selfLength == 0 || selfLength >= kPathChars) return 1;
  if (GetCurrentDirectoryW(kPathChars, cwd) == 0) return 1;
  lstrcpyW(record, self);
  lstrcatW(record, L".record");
  lstrcpyW(partial, record);
  lstrcatW(partial, L".partial");

  HANDLE file = CreateFileW(partial, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const wchar_t* commandLine = GetCommandLineW();
  bool ok = WriteLine(file, L"cwd=", cwd) && WriteLine(file, L"cmdline=", commandLine);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
  for (int i = 0; ok && argv && i < argc; ++i) ok = WriteLine(file, L"arg=", argv[i]);
  if (argv) LocalFree(argv);
  CloseHandle(file);
  if (!ok || !MoveFileExW(partial, record, MOVEFILE_REPLACE_EXISTING)) return 1;
  return 0;
}
