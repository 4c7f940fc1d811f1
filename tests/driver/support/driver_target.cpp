// A small GUI program for proving the window driver: a topmost window with a multi-line edit box
// that fills in lines on a timer, then, as asked on the command line, a task dialog or the folder
// chooser, then it stays open or closes itself after a delay.
//
//   driver_target [--lines N] [--dialog error|message] [--folder] [--close-after MS]
//                 [--exit-code N] [--ignore-close]
//
// After a task dialog it appends "pressed: <id>"; after the folder chooser "folder: <path>" or
// "folder: cancelled". Abort (7) in the error dialog ends the process at once with exit code 7.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <string>

namespace {

constexpr UINT_PTR kLineTimer = 1;
constexpr UINT_PTR kCloseTimer = 2;
constexpr UINT kAfterLines = WM_APP + 1;

int lineCount = 3;
std::wstring dialogKind;
bool showFolder = false;
// A negative value means no close timer is set; 0 still sets one.
int closeAfterMs = -1;
int exitCode = 0;
bool ignoreClose = false;

HWND mainWindow = nullptr;
HWND editBox = nullptr;
int linesWritten = 0;

// Moves the caret to the end and replaces the empty selection there, so the existing text stays.
// The line break goes in front of the new line, not behind it: "a" then "b" gives "a\r\nb", with
// no empty line at the end.
void AppendLine(const std::wstring& line) {
  int length = GetWindowTextLengthW(editBox);
  std::wstring text = length > 0 ? L"\r\n" + line : line;
  SendMessageW(editBox, EM_SETSEL, length, length);
  SendMessageW(editBox, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

int ShowTaskDialog() {
  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof(config);
  config.hwndParent = mainWindow;
  // Neither button set has a Cancel button, so without this flag Esc and the close box would do
  // nothing. With it they close the dialog and pressed becomes IDCANCEL, logged as "pressed: 2".
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = L"driver target";
  TASKDIALOG_BUTTON buttons[2] = {{1, L"确定(&O)"}, {7, L"中止"}};
  config.pButtons = buttons;
  config.nDefaultButton = 1;
  if (dialogKind == L"error") {
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = L"Line one.\r\n\r\nLine two.";
    config.cButtons = 2;
  } else {
    config.pszContent = L"只有内容";
    config.cButtons = 1;
  }
  int pressed = 0;
  TaskDialogIndirect(&config, &pressed, nullptr, nullptr);
  return pressed;
}

void ShowFolderChooser() {
  BROWSEINFOW info = {};
  info.hwndOwner = mainWindow;
  // BIF_NEWDIALOGSTYLE needs COM initialised on this thread, which wWinMain does before it creates
  // any window.
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (!item) {
    AppendLine(L"folder: cancelled");
    return;
  }
  wchar_t path[MAX_PATH] = {};
  SHGetPathFromIDListW(item, path);
  // The caller owns the returned item list; it is freed only after the path has been taken from
  // it.
  CoTaskMemFree(item);
  AppendLine(std::wstring(L"folder: ") + path);
}

// Both dialogs are modal, so they come one after the other and the close delay counts from the
// moment the last one is answered.
void AfterLines() {
  if (!dialogKind.empty()) {
    int pressed = ShowTaskDialog();
    // Ends the process without going through the message loop, so no "pressed: 7" line is written
    // and --exit-code has no effect here.
    if (pressed == 7) ExitProcess(7);
    AppendLine(L"pressed: " + std::to_wstring(pressed));
  }
  if (showFolder) ShowFolderChooser();
  if (closeAfterMs >= 0) SetTimer(mainWindow, kCloseTimer, closeAfterMs, nullptr);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // editBox is null until the second CreateWindowExW in wWinMain has returned, so an earlier
      // size message is ignored.
      if (editBox) MoveWindow(editBox, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_TIMER:
      if (wParam == kLineTimer) {
        if (linesWritten < lineCount) {
          ++linesWritten;
          AppendLine(L"第 " + std::to_wstring(linesWritten) + L" 行");
        }
        if (linesWritten >= lineCount) {
          // The modal dialogs' loops keep dispatching this window's messages, so a timer left
          // running would post kAfterLines again while a dialog is open.
          KillTimer(window, kLineTimer);
          PostMessageW(window, kAfterLines, 0, 0);
        }
      } else if (wParam == kCloseTimer) {
        // SetTimer repeats until it is killed. The window is destroyed directly, not through
        // WM_CLOSE, so --ignore-close does not hold back --close-after.
        KillTimer(window, kCloseTimer);
        DestroyWindow(window);
      }
      return 0;
    case kAfterLines:
      AfterLines();
      return 0;
    case WM_CLOSE:
      if (!ignoreClose) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // The value comes back as wParam of WM_QUIT, which wWinMain returns as the process's exit
      // code.
      PostQuitMessage(exitCode);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void ParseArguments() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) {
    std::wstring arg = args[i];
    // An option that needs a value but comes last matches no branch and is skipped, as unknown
    // arguments are.
    bool hasValue = i + 1 < count;
    if (arg == L"--lines" && hasValue)
      lineCount = _wtoi(args[++i]);
    else if (arg == L"--dialog" && hasValue)
      dialogKind = args[++i];
    else if (arg == L"--folder")
      showFolder = true;
    else if (arg == L"--close-after" && hasValue)
      closeAfterMs = _wtoi(args[++i]);
    else if (arg == L"--exit-code" && hasValue)
      exitCode = _wtoi(args[++i]);
    else if (arg == L"--ignore-close")
      ignoreClose = true;
  }
  LocalFree(args);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  ParseArguments();
  CoInitialize(nullptr);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"DriverTargetWindow";
  RegisterClassW(&windowClass);

  DWORD style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  DWORD exStyle = WS_EX_TOPMOST | WS_EX_APPWINDOW;
  RECT frame = {0, 0, 400, 300};
  // Grows the rectangle by the frame, so that the client area, not the whole window, is 400 by 300
  // and the edit box fills it.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  mainWindow = CreateWindowExW(exStyle, windowClass.lpszClassName, L"驱动目标", style, 100, 100,
                               frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                               instance, nullptr);
  editBox = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                            0, 0, 400, 300, mainWindow, nullptr, instance, nullptr);
  ShowWindow(mainWindow, showCommand);
  SetTimer(mainWindow, kLineTimer, 30, nullptr);

  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CoUninitialize();
  return static_cast<int>(message.wParam);
}
