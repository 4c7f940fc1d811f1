/*
 * Runs the application's message loop and shows its dialogs, including the one for an exception
 * from an event handler. Initialize() comes first; Run() then shows the main form and dispatches
 * messages until terminated_ is set, which handlers can do through Terminate(). ProcessMessages()
 * dispatches what is already waiting, so code inside a handler can keep the windows alive.
 * Messages and errors both go through ShowModalDialog(), which disables the thread's windows for
 * the duration. Flags such as terminated_ and messagesOff_ decide whether an exception still gets
 * a dialog.
 */
#include "toolkit/application.h"

#include "runtime/system_api.h"
#include "runtime/utf.h"
#include "toolkit/dialog_text.h"

namespace toolkit {

namespace {

// No exception may leave a system callback, and push_back can throw. FALSE ends the search and
// keeps the windows found so far.
BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM list) {
  try {
    if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// The visible top-level windows of this thread (the application's windows).
std::vector<HWND> ThreadWindows() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), &CollectVisibleWindow,
                    reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Disables the enabled windows among windows for as long as it lives.
class TDisabledWindows {
 public:
  // Windows that were already disabled are not noted, so a dialog opened within another does not
  // enable them too early.
  explicit TDisabledWindows(const std::vector<HWND>& windows) {
    for (HWND window : windows) {
      if (IsWindowEnabled(window)) {
        disabled_.push_back(window);
        EnableWindow(window, FALSE);
      }
    }
  }
  ~TDisabledWindows() {
    for (HWND window : disabled_) {
      // A window may have been destroyed while the dialog was open.
      if (IsWindow(window)) EnableWindow(window, TRUE);
    }
  }

 private:
  std::vector<HWND> disabled_;
};

// Takes the always-on-top state from the topmost windows among windows for as long as it lives,
// without moving, resizing or activating them.
class TStayOnTopRemoved {
 public:
  explicit TStayOnTopRemoved(const std::vector<HWND>& windows) {
    for (HWND window : windows) {
      if (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) {
        removed_.push_back(window);
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, kFlags);
      }
    }
  }
  ~TStayOnTopRemoved() {
    for (HWND window : removed_) {
      if (IsWindow(window)) SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, kFlags);
    }
  }

 private:
  static constexpr UINT kFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
  std::vector<HWND> removed_;
};

}  // namespace

// wShowWindow counts only with the flag set. Requests that the cases do not name, SW_HIDE among
// them, show the form normally.
int MainFormShowCommand(const STARTUPINFOW& startup) {
  if (!(startup.dwFlags & STARTF_USESHOWWINDOW)) return SW_SHOWNORMAL;
  switch (startup.wShowWindow) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      return SW_SHOWMINIMIZED;
    case SW_SHOWMAXIMIZED:
      return SW_SHOWMAXIMIZED;
    default:
      return SW_SHOWNORMAL;
  }
}

TApplication::~TApplication() {
  while (!forms_.empty()) {
    // The window is destroyed while its form is still whole and listed, so messages sent meanwhile
    // find a live object.
    forms_.back()->DestroyHandle();
    forms_.pop_back();
  }
  mainForm_ = nullptr;
  focusedForm_ = nullptr;
}

void TApplication::Initialize() {
  const runtime::TSystemApi& api = runtime::SystemApi();
  ole_ = runtime::InitializeOle();
  if (api.InitCommonControlsEx) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    api.InitCommonControlsEx(&controls);
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  icon_.Reset(
      static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR)));
  smallIcon_.Reset(static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
  // Until this is set, ShowErrorDialog() stays silent.
  initialized_ = true;
}

void TApplication::Run() {
  if (mainForm_) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    mainForm_->ShowCentred(MainFormShowCommand(startup));
  }
  MSG message;
  while (!terminated_) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // 0 means WM_QUIT and -1 an error; both end the loop.
    if (got == 0 || got == -1) {
      Terminate();
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TApplication::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // WM_QUIT has been taken from the queue here, so Terminate() must record it, or the outer
      // Run() would go on waiting.
      Terminate();
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TApplication::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  ole_.Reset();
}

void TApplication::ShowMessageBox(const std::string& message) {
  ShowModalDialog(TDialogKind::kMessage, NormalizeLineBreaks(message));
}

int TApplication::ShowModalDialog(TDialogKind kind, const std::string& content) {
  for (auto& form : forms_) form->FlushPendingUpdates();
  // Noted before the windows are disabled, as disabling can take the focus away.
  HWND active = GetActiveWindow();
  HWND focus = GetFocus();
  HWND owner = active ? active : (mainForm_ ? mainForm_->Handle() : nullptr);
  std::wstring text = runtime::ToWide(content);
  // The dialog takes its text up to the first NUL: a message holding one (a path from the payload,
  // say) would lose its reason.
  for (wchar_t& c : text) {
    if (c == L'\0') c = 0xFFFD;
  }
  TTaskDialogSetup setup(kind, owner, DialogTitle(), std::move(text));
  int button;
  {
    // The block ends before the focus is put back, because a disabled window cannot take it.
    TDisabledWindows disabled(ThreadWindows());
    button = ShowTaskDialog(setup.Config());
  }
  if (active && IsWindow(active)) SetActiveWindow(active);
  if (focus && IsWindow(focus)) SetFocus(focus);
  return button;
}

int TApplication::ShowTaskDialog(const TASKDIALOGCONFIG& config) {
  int button = 0;
  const runtime::TSystemApi& api = runtime::SystemApi();
  if (api.TaskDialogIndirect &&
      SUCCEEDED(api.TaskDialogIndirect(&config, &button, nullptr, nullptr))) {
    return button;
  }
  // No task dialogs (comctl32 before version 6): a plain message box with the same title, text
  // and icon; Yes and No stand in for the error dialog's OK (1) and Abort (7).
  bool error = config.cButtons > 1;
  int chosen = MessageBoxW(config.hwndParent, config.pszContent, config.pszWindowTitle,
                           error ? (MB_YESNO | MB_ICONERROR) : MB_OK);
  if (!error) return kOkButtonId;
  // Anything but No counts as OK, a failed box included.
  return chosen == IDNO ? kAbortButtonId : kOkButtonId;
}

void TApplication::Halt(int exitCode) { ExitProcess(static_cast<UINT>(exitCode)); }

void TApplication::HandleEventException(const runtime::Exception& exception) {
  if (nestingCount_ >= 2) return;
  if (nestingCount_ == 1) {
    // A second exception while the first one's dialog is open.
    Halt(0);
    return;
  }
  // The dialog runs a message loop, so handlers can throw again while it is open; the raised count
  // tells the second call. The destructor lowers it even when showing the dialog throws.
  struct TNesting {
    unsigned& count;
    explicit TNesting(unsigned& c) : count(c) { ++count; }
    ~TNesting() { --count; }
  } nesting(nestingCount_);

  // Ends a drag or menu that holds the mouse, which could otherwise keep clicks from the dialog.
  if (HWND capture = GetCapture()) SendMessageW(capture, WM_CANCELMODE, 0, 0);
  // A topmost form could cover the dialog.
  TStayOnTopRemoved stayOnTop(ThreadWindows());
  ShowErrorDialog(exception);
}

void TApplication::ShowErrorDialog(const runtime::Exception& exception) {
  if (messagesOff_) return;
  if (terminated_ || !initialized_) return;
  int button = ShowModalDialog(TDialogKind::kError, ErrorDialogContent(exception.Message()));
  if (button == kAbortButtonId) {
    // Set before Halt(), so that nothing raised from here on opens another error dialog.
    messagesOff_ = true;
    Halt(0);
  }
}

void TApplication::NoteFocus(TForm& form) {
  if (focusedForm_ == &form) return;
  focusedForm_ = &form;
  form.PostActivation();
}

void TApplication::FormDestroyed(TForm& form) {
  // Otherwise a new form at the same address would pass for the focused one and get no activation.
  if (focusedForm_ == &form) focusedForm_ = nullptr;
}

}  // namespace toolkit
