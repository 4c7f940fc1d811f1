// windriver: starts a Windows program, scripts what a person would do with its window and prints
// what it saw, one plain line each.
//
//   windriver [--cwd DIR] [--show N] [--timeout MS] [--step STEP]... EXE [ARG...]
//
// Steps, run in order (default: auto):
//   window          wait for the main window and print its caption, styles and client size
//   log             print the log box's lines
//   wait-log:N      wait until the log holds N lines
//   dialog          wait for a task dialog and print it
//   press:ID        press button ID of the current dialog
//   cancel          press Esc in the current dialog
//   closebox        click the current dialog's close box
//   close           ask the main window to close
//   folder:PATH     wait for the folder chooser, select PATH and press OK
//   cancel-folder   wait for the folder chooser and press Cancel
//   switch          switch to another window and back
//   sleep:MS        wait
//   exit            wait for the program to end and print the exit code and timings
//   auto            window, then print and press the default button of every dialog, cancel
//                   the folder chooser, and at the end print the log and exit
// Exit status: 0 when every step ran, 1 when one timed out or failed, 2 for a bad command line.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "runtime/command_line.h"
#include "tests/driver/window_driver.h"

using windriver::TDialogInfo;
using windriver::TWindowDriver;

namespace {

void Print(const std::string& line) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    std::wstring wide = runtime::ToWide(line + "\n");
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

void PrintWindow(const windriver::TWindowInfo& info) {
  Print("window: " + info.caption);
  Print(std::string("window.topmost: ") + YesNo(info.topmost));
  Print(std::string("window.sysmenu: ") + YesNo(info.sysMenu));
  Print(std::string("window.minimizebox: ") + YesNo(info.minimizeBox));
  Print(std::string("window.maximizebox: ") + YesNo(info.maximizeBox));
  Print(std::string("window.sizeable: ") + YesNo(info.sizeable));
  Print("window.client: " + std::to_string(info.clientWidth) + "x" +
        std::to_string(info.clientHeight));
}

void PrintDialog(const TDialogInfo& dialog) {
  Print("dialog: " + dialog.title);
  Print(std::string("dialog.icon: ") + YesNo(dialog.hasIcon));
  if (!dialog.mainInstruction.empty()) Print("dialog.instruction: " + dialog.mainInstruction);
  // Keep empty content lines: they are part of what the dialog shows.
  std::string line;
  for (size_t i = 0; i <= dialog.content.size(); ++i) {
    if (i == dialog.content.size() || dialog.content[i] == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (i < dialog.content.size() || !line.empty()) Print("dialog.content: " + line);
      line.clear();
    } else {
      line += dialog.content[i];
    }
  }
  for (const windriver::TButtonInfo& button : dialog.buttons) {
    Print("dialog.button: " + std::to_string(button.id) + " " + button.caption +
          (button.isDefault ? " default" : ""));
  }
}

void PrintExit(TWindowDriver& driver) {
  std::optional<DWORD> code = driver.ExitCode();
  Print("exit.code: " + (code ? std::to_string(*code) : std::string("none")));
  if (auto ms = driver.MsFromLastDialogToGone()) {
    Print("exit.after-dialog-ms: " + std::to_string(*ms));
  }
  if (auto ms = driver.MsFromLastLogLineToGone())
    Print("exit.after-log-ms: " + std::to_string(*ms));
}

struct TScript {
  std::wstring exe;
  std::wstring args;
  windriver::TStartOptions start;
  int timeoutMs = 30000;
  std::vector<std::wstring> steps;
};

bool ParseCommandLine(int argc, wchar_t** argv, TScript& script) {
  int i = 1;
  for (; i < argc && argv[i][0] == L'-' && argv[i][1] == L'-'; ++i) {
    std::wstring option = argv[i];
    if (i + 1 >= argc) return false;
    std::wstring value = argv[++i];
    if (option == L"--cwd")
      script.start.workingDir = value;
    else if (option == L"--show")
      script.start.showCommand = _wtoi(value.c_str());
    else if (option == L"--timeout")
      script.timeoutMs = _wtoi(value.c_str());
    else if (option == L"--step")
      script.steps.push_back(value);
    else
      return false;
  }
  if (i >= argc) return false;
  wchar_t full[MAX_PATH * 4] = {};
  if (!GetFullPathNameW(argv[i], MAX_PATH * 4, full, nullptr)) return false;
  script.exe = full;
  for (++i; i < argc; ++i)
    script.args += (script.args.empty() ? L"" : L" ") + runtime::QuoteArgument(argv[i]);
  if (script.steps.empty()) script.steps.push_back(L"auto");
  return true;
}

class TRunner {
 public:
  explicit TRunner(const TScript& script) : script_(script) {}

  // Runs one step; false (after printing why) when it timed out or failed.
  bool Step(const std::wstring& step) {
    size_t colon = step.find(L':');
    std::wstring verb = step.substr(0, colon);
    std::wstring value = colon == std::wstring::npos ? L"" : step.substr(colon + 1);
    int timeout = script_.timeoutMs;
    if (verb == L"window") {
      if (!driver_.WaitForMainWindow(timeout)) return Fail("no main window");
      PrintWindow(driver_.ReadWindow(driver_.MainWindow()));
    } else if (verb == L"log") {
      for (const std::string& line : driver_.LogLines()) Print("log: " + line);
    } else if (verb == L"wait-log") {
      if (!driver_.WaitForLogLines(_wtoi(value.c_str()), timeout)) return Fail("too few log lines");
    } else if (verb == L"dialog") {
      std::optional<TDialogInfo> dialog = driver_.WaitForDialog(timeout);
      if (!dialog) return Fail("no dialog");
      current_ = dialog->hwnd;
      PrintDialog(*dialog);
    } else if (verb == L"press") {
      if (!current_) return Fail("no current dialog");
      driver_.PressButton(current_, _wtoi(value.c_str()));
      Print("pressed: " + runtime::FromWide(value));
    } else if (verb == L"cancel" || verb == L"closebox") {
      if (!current_) return Fail("no current dialog");
      driver_.CancelDialog(current_, verb == L"cancel" ? windriver::TCancelBy::kEscape
                                                       : windriver::TCancelBy::kCloseBox);
      Print("cancelled: " + runtime::FromWide(verb));
    } else if (verb == L"close") {
      size_t lines = driver_.CloseMainWindow();
      Print("closed: after " + std::to_string(lines) + " log lines");
    } else if (verb == L"folder" || verb == L"cancel-folder") {
      HWND chooser = driver_.WaitForFolderChooser(timeout);
      if (!chooser) return Fail("no folder chooser");
      if (verb == L"folder") {
        if (!driver_.SelectFolder(chooser, value)) return Fail("the folder was not selected");
        driver_.PressButton(chooser, IDOK);
        Print("folder: " + runtime::FromWide(value));
      } else {
        driver_.PressButton(chooser, IDCANCEL);
        Print("folder: cancelled");
      }
    } else if (verb == L"switch") {
      driver_.SwitchAwayAndBack();
      Print("switched");
    } else if (verb == L"sleep") {
      driver_.WaitUntil([] { return false; }, _wtoi(value.c_str()));
    } else if (verb == L"exit") {
      if (!driver_.WaitForExit(timeout)) return Fail("the program did not end");
      PrintExit(driver_);
    } else if (verb == L"auto") {
      return Auto();
    } else {
      return Fail("unknown step " + runtime::FromWide(step));
    }
    return true;
  }

  bool Run() {
    driver_.Start(script_.exe, script_.args, script_.start);
    for (const std::wstring& step : script_.steps) {
      if (!Step(step)) return false;
    }
    return true;
  }

 private:
  bool Fail(const std::string& why) {
    Print("error: " + why);
    return false;
  }

  bool Auto() {
    if (!Step(L"window")) return false;
    std::vector<HWND> handled;
    bool ended = driver_.WaitUntil(
        [&] {
          if (!driver_.Running()) return true;
          for (HWND dialog : driver_.TaskDialogs()) {
            if (std::find(handled.begin(), handled.end(), dialog) != handled.end()) continue;
            handled.push_back(dialog);
            TDialogInfo info = driver_.ReadDialog(dialog);
            PrintDialog(info);
            int press = info.buttons.empty() ? IDCANCEL : info.buttons.front().id;
            for (const windriver::TButtonInfo& button : info.buttons) {
              if (button.isDefault) press = button.id;
            }
            driver_.PressButton(dialog, press);
            Print("pressed: " + std::to_string(press));
          }
          if (HWND chooser = driver_.FolderChooser()) {
            if (std::find(handled.begin(), handled.end(), chooser) == handled.end()) {
              handled.push_back(chooser);
              driver_.PressButton(chooser, IDCANCEL);
              Print("folder: cancelled");
            }
          }
          return false;
        },
        script_.timeoutMs);
    for (const std::string& line : driver_.LogLines()) Print("log: " + line);
    if (!ended) return Fail("the program did not end");
    PrintExit(driver_);
    return true;
  }

  const TScript& script_;
  TWindowDriver driver_;
  HWND current_ = nullptr;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  TScript script;
  if (!ParseCommandLine(argc, argv, script)) {
    Print("usage: windriver [--cwd DIR] [--show N] [--timeout MS] [--step STEP]... EXE [ARG...]");
    return 2;
  }
  try {
    TRunner runner(script);
    return runner.Run() ? 0 : 1;
  } catch (const std::exception& error) {
    Print(std::string("error: ") + error.what());
    return 1;
  }
}
