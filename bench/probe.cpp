// bench_probe: starts a Windows program and times it from outside, with the same clock for every
// program it is compared with.
//
//   bench_probe start EXE              ms from CreateProcess to its first visible top-level window;
//                                      then ends the program
//   bench_probe extract [--hold MS] EXE
//                                      ms to its first visible window and to its first visible
//                                      dialog (the completion box of a run with Options 0), the
//                                      process's peak working set at that moment and the
//                                      dialog's texts; waits MS more (so an outside tool can read
//                                      the process), then ends the program
//   bench_probe run EXE [ARG...]       ms from CreateProcess to the program's exit, and its exit
//                                      code
//   bench_probe watch EXE              ms to its first visible window and to its exit, and its exit
//                                      code: for a GUI program that ends by itself (an installer
//                                      that closes its window when done)
//
// Output: one "key: value" line each. The clock starts right before CreateProcessW, so each
// figure includes the program's own start under Wine. Exit status 1 on a time-out (10 minutes).
#include <windows.h>
// psapi.h needs windows.h first
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/command_line.h"

namespace {

constexpr DWORD kTimeoutMs = 600000;

std::string Utf8(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

void Print(const std::string& line) {
  std::string bytes = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

class TStopwatch {
 public:
  TStopwatch() {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
  }
  double Ms() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart - start_.QuadPart) /
           static_cast<double>(frequency_.QuadPart);
  }

 private:
  LARGE_INTEGER frequency_, start_;
};

std::string Figure(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

struct TFound {
  DWORD processId;
  bool dialogOnly;
  HWND window;
};

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

BOOL CALLBACK FindVisible(HWND window, LPARAM context) {
  TFound& found = *reinterpret_cast<TFound*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != found.processId || !IsWindowVisible(window)) return TRUE;
  std::wstring name = ClassOf(window);
  if (name == L"IME") return TRUE;
  if (found.dialogOnly && name != L"#32770") return TRUE;
  found.window = window;
  return FALSE;
}

HWND VisibleWindowOf(DWORD processId, bool dialogOnly) {
  TFound found{processId, dialogOnly, nullptr};
  EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&found));
  return found.window;
}

// Polls every millisecond; a tighter loop would compete with the program for the wineserver.
HWND WaitForWindow(HANDLE process, DWORD processId, bool dialogOnly) {
  for (DWORD waited = 0; waited < kTimeoutMs; ++waited) {
    if (HWND window = VisibleWindowOf(processId, dialogOnly)) return window;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return nullptr;
    Sleep(1);
  }
  return nullptr;
}

BOOL CALLBACK CollectText(HWND child, LPARAM context) {
  auto& texts = *reinterpret_cast<std::vector<std::string>*>(context);
  wchar_t text[1024] = {};
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      2000, &ignored);
  if (text[0]) texts.push_back(Utf8(text));
  return TRUE;
}

struct TChild {
  PROCESS_INFORMATION info{};
  bool Start(const std::wstring& exe, const std::wstring& args) {
    std::wstring commandLine = runtime::QuoteArgument(exe) + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info) != 0;
  }
  void End() {
    if (WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0) {
      TerminateProcess(info.hProcess, 0);
      WaitForSingleObject(info.hProcess, 10000);
    }
  }
  ~TChild() {
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);
  }
};

std::wstring FullPath(const wchar_t* path) {
  wchar_t full[MAX_PATH * 4] = {};
  GetFullPathNameW(path, MAX_PATH * 4, full, nullptr);
  return full;
}

int Start(const std::wstring& exe) {
  TChild child;
  TStopwatch clock;
  if (!child.Start(exe, L"")) return Print("error: cannot start"), 1;
  HWND window = WaitForWindow(child.info.hProcess, child.info.dwProcessId, false);
  double ms = clock.Ms();
  child.End();
  if (!window) return Print("error: no window"), 1;
  Print("window-ms: " + Figure(ms));
  return 0;
}

int Extract(const std::wstring& exe, DWORD holdMs) {
  TChild child;
  TStopwatch clock;
  if (!child.Start(exe, L"")) return Print("error: cannot start"), 1;
  HWND window = WaitForWindow(child.info.hProcess, child.info.dwProcessId, false);
  double windowMs = clock.Ms();
  HWND dialog = window ? WaitForWindow(child.info.hProcess, child.info.dwProcessId, true) : nullptr;
  double dialogMs = clock.Ms();
  if (!dialog) {
    child.End();
    return Print("error: no dialog"), 1;
  }
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  bool haveCounters = GetProcessMemoryInfo(child.info.hProcess, &counters, sizeof counters);
  std::vector<std::string> texts;
  EnumChildWindows(dialog, CollectText, reinterpret_cast<LPARAM>(&texts));
  Print("window-ms: " + Figure(windowMs));
  Print("dialog-ms: " + Figure(dialogMs));
  if (haveCounters) {
    Print("peak-working-set-kb: " + std::to_string(counters.PeakWorkingSetSize / 1024));
    Print("peak-pagefile-kb: " + std::to_string(counters.PeakPagefileUsage / 1024));
  }
  for (const std::string& text : texts) Print("dialog-text: " + text);
  if (holdMs) {
    Print("holding");
    Sleep(holdMs);
  }
  child.End();
  return 0;
}

int Run(const std::wstring& exe, const std::wstring& args) {
  TChild child;
  TStopwatch clock;
  if (!child.Start(exe, args)) return Print("error: cannot start"), 1;
  if (WaitForSingleObject(child.info.hProcess, kTimeoutMs) != WAIT_OBJECT_0) {
    child.End();
    return Print("error: time-out"), 1;
  }
  double ms = clock.Ms();
  DWORD code = 0;
  GetExitCodeProcess(child.info.hProcess, &code);
  Print("exit-ms: " + Figure(ms));
  Print("exit-code: " + std::to_string(code));
  return code == 0 ? 0 : 1;
}

int Watch(const std::wstring& exe) {
  TChild child;
  TStopwatch clock;
  if (!child.Start(exe, L"")) return Print("error: cannot start"), 1;
  HWND window = WaitForWindow(child.info.hProcess, child.info.dwProcessId, false);
  double windowMs = clock.Ms();
  if (WaitForSingleObject(child.info.hProcess, kTimeoutMs) != WAIT_OBJECT_0) {
    child.End();
    return Print("error: time-out"), 1;
  }
  double exitMs = clock.Ms();
  DWORD code = 0;
  GetExitCodeProcess(child.info.hProcess, &code);
  if (!window) return Print("error: no window"), 1;
  Print("window-ms: " + Figure(windowMs));
  Print("exit-ms: " + Figure(exitMs));
  Print("exit-code: " + std::to_string(code));
  return code == 0 ? 0 : 1;
}

int Usage() {
  Print("usage: bench_probe start EXE | extract [--hold MS] EXE | run EXE [ARG...] | watch EXE");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return Usage();
  std::wstring mode = argv[1];
  if (mode == L"start" && argc == 3) return Start(FullPath(argv[2]));
  if (mode == L"extract") {
    DWORD holdMs = 0;
    int i = 2;
    if (argc == 5 && std::wstring(argv[2]) == L"--hold") {
      holdMs = static_cast<DWORD>(_wtoi(argv[3]));
      i = 4;
    }
    if (i != argc - 1) return Usage();
    return Extract(FullPath(argv[i]), holdMs);
  }
  if (mode == L"watch" && argc == 3) return Watch(FullPath(argv[2]));
  if (mode == L"run") {
    std::wstring args;
    for (int i = 3; i < argc; ++i)
      args += (args.empty() ? L"" : L" ") + runtime::QuoteArgument(argv[i]);
    return Run(FullPath(argv[2]), args);
  }
  return Usage();
}
