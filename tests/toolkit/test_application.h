// An application whose dialogs are answered by the test: every task dialog is recorded (with what
// the test wants to know about the windows while it is open) and answered with the next scripted
// button; Halt is recorded instead of ending the process.
#ifndef SFX_TESTS_TOOLKIT_TEST_APPLICATION_H_
#define SFX_TESTS_TOOLKIT_TEST_APPLICATION_H_

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "runtime/system_api.h"
#include "toolkit/application.h"
#include "toolkit/task_dialog.h"

namespace toolkit_test {

struct TShownDialog {
  HWND owner = nullptr;
  std::wstring title;
  std::wstring content;
  bool errorIcon = false;
  bool anyIcon = false;
  bool mainInstruction = false;
  DWORD flags = 0;
  int defaultButton = 0;
  std::vector<std::pair<int, std::wstring>> buttons;
  // The main form while the dialog was open.
  bool mainFormEnabled = true;
  bool mainFormTopmost = false;
  unsigned nesting = 0;
};

class TTestApplication : public toolkit::TApplication {
 public:
  TTestApplication() { runtime::LoadSystemLibraries(); }

  std::vector<TShownDialog> dialogs;
  std::deque<int> answers;           // the buttons to press, in order; OK when empty
  std::function<void()> whileShown;  // runs inside the dialog, before it is answered
  std::vector<int> halts;
  bool realDialogs = false;  // show the system's task dialog after recording it

 protected:
  int ShowTaskDialog(const TASKDIALOGCONFIG& config) override {
    TShownDialog shown;
    shown.owner = config.hwndParent;
    shown.title = config.pszWindowTitle ? config.pszWindowTitle : L"";
    shown.content = config.pszContent ? config.pszContent : L"";
    shown.anyIcon = config.pszMainIcon != nullptr;
    shown.errorIcon = config.pszMainIcon == TD_ERROR_ICON;
    shown.mainInstruction = config.pszMainInstruction != nullptr;
    shown.flags = config.dwFlags;
    shown.defaultButton = config.nDefaultButton;
    for (UINT i = 0; i < config.cButtons; ++i) {
      shown.buttons.emplace_back(config.pButtons[i].nButtonID, config.pButtons[i].pszButtonText);
    }
    if (MainForm()) {
      shown.mainFormEnabled = IsWindowEnabled(MainForm()->Handle());
      shown.mainFormTopmost =
          (GetWindowLongW(MainForm()->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    }
    shown.nesting = NestingCount();
    dialogs.push_back(shown);
    if (whileShown) {
      auto run = std::move(whileShown);
      whileShown = nullptr;
      run();
    }
    if (realDialogs) return TApplication::ShowTaskDialog(config);
    if (answers.empty()) return toolkit::kOkButtonId;
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Halt(int exitCode) override { halts.push_back(exitCode); }
};

// Handles messages until done() or timeoutMs has passed; returns done().
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

}  // namespace toolkit_test

#endif  // SFX_TESTS_TOOLKIT_TEST_APPLICATION_H_
