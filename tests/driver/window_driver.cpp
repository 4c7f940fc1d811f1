/*
 * Runs a program in another process and observes and operates it through its window handles, which
 * are found by process id. Poll is the centre: it refreshes the main window, the log lines, the
 * open dialogs and the time stamps, and WaitUntil calls it before each check so that conditions
 * see fresh state. Acting on a dialog first records it as dismissed, so that Poll does not stamp
 * its disappearance a second time. The timing results compare those stamps and stay empty until
 * Poll has seen the main window go. Start must come first and works once per object.
 */
#include "tests/driver/window_driver.h"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <thread>

namespace windriver {
namespace {

constexpr UINT kSendTimeoutMs = 2000;
constexpr int kPollMs = 10;
// Tells the two kinds of #32770 window apart: one with a child of this id is taken as the folder
// chooser, one without it as a task dialog.
constexpr int kFolderTreeId = 14145;
constexpr UINT kBffmSetSelectionW = WM_USER + 103;

// Call it straight after the failing function, before another API call can replace the thread's
// error code.
std::string LastErrorText(const char* what) {
  return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  int length = GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? length : 0);
}

// Compares without regard to case, so "static" equals "Static". The size check must come first,
// because std::equal reads as many characters from b as a has.
bool SameText(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// A window's text through WM_GETTEXT, which reaches into other processes (edit boxes keep their
// text to themselves, so GetWindowTextW would not do for them). One message per try: a program
// busy between two of its message pumps answers each send at a later pump, so asking for the
// length first would read the text at a different moment.
// False when the window did not answer in time.
bool ReadWindowText(HWND window, std::wstring& text) {
  for (size_t capacity = 16384;; capacity *= 4) {
    text.assign(capacity, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, capacity, reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, kSendTimeoutMs, &got)) {
      return false;
    }
    // A count that leaves a character to spare beyond the terminator proves that the text was not
    // cut. With 16384 characters of room, 16382 is accepted, while 16383 may be a cut text and is
    // read again with 65536. The size limit ends the growth at 2^26 characters, where the text is
    // taken as it is.
    if (got + 1 < capacity || capacity >= (size_t{1} << 26)) {
      text.resize(std::min<size_t>(got, capacity));
      return true;
    }
  }
}

// Returns an empty string both for an empty text and for a window that did not answer; use
// ReadWindowText where the difference matters, as Poll does.
std::wstring WindowText(HWND window) {
  std::wstring text;
  return ReadWindowText(window, text) ? text : std::wstring();
}

// A caption or a control's label. For a window of another process GetWindowTextW reads the text
// the system keeps for it without sending a message, so a busy program does not make it empty.
std::wstring LabelText(HWND window) {
  std::wstring text(8192, L'\0');
  int got = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? got : 0);
  // An empty result may mean that the control keeps its text itself, so it is then asked with a
  // message.
  return text.empty() ? WindowText(window) : text;
}

// The handle belongs to the other process and is good only for comparing with another one. Null
// means the system font or no answer.
HFONT WindowFont(HWND window) {
  DWORD_PTR font = 0;
  SendMessageTimeoutW(window, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &font);
  return reinterpret_cast<HFONT>(font);
}

// Lists direct children only, in z-order from the top. ReadDialog depends on this order to tell
// the main instruction from the content.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// Passed by address through EnumWindows; the vector belongs to TopLevelWindows and outlives the
// enumeration.
struct TEnumState {
  DWORD processId;
  std::vector<HWND>* windows;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
  // No exception may leave this callback.
  try {
    auto* state = reinterpret_cast<TEnumState*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == state->processId && ClassName(window) != L"IME") state->windows->push_back(window);
    return TRUE;
  } catch (...) {
    // Stops the enumeration; the caller goes on with the windows collected so far.
    return FALSE;
  }
}

// Takes the first window whose class name contains "edit" in any case, such as "Edit" or
// "RichEdit20W", and that has the multi-line style. EnumChildWindows also visits nested children.
// The caller's handle is left as it was when nothing matches, so it must start out null.
BOOL CALLBACK FindLogBox(HWND window, LPARAM param) {
  try {
    std::wstring name = ClassName(window);
    std::transform(name.begin(), name.end(), name.begin(), ::towlower);
    LONG style = GetWindowLongW(window, GWL_STYLE);
    if (name.find(L"edit") != std::wstring::npos && (style & ES_MULTILINE)) {
      *reinterpret_cast<HWND*>(param) = window;
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// Memory in the process under test, freed with it.
class TRemoteBuffer {
 public:
  // Borrows the process handle, which must stay open as long as the buffer lives. If this throws,
  // the destructor does not run, and there is nothing to free.
  TRemoteBuffer(HANDLE process, size_t size) : process_(process) {
    address_ = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!address_) throw std::runtime_error(LastErrorText("VirtualAllocEx"));
  }
  // MEM_RELEASE frees the whole allocation and requires a size of 0.
  ~TRemoteBuffer() { VirtualFreeEx(process_, address_, 0, MEM_RELEASE); }
  TRemoteBuffer(const TRemoteBuffer&) = delete;
  TRemoteBuffer& operator=(const TRemoteBuffer&) = delete;

  // The offset is in bytes from the start of the buffer; the caller must keep offset plus size
  // within what was allocated.
  void Write(const void* data, size_t size, size_t offset = 0) {
    if (!WriteProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, nullptr)) {
      throw std::runtime_error(LastErrorText("WriteProcessMemory"));
    }
  }
  void Read(void* data, size_t size, size_t offset = 0) const {
    if (!ReadProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, nullptr)) {
      throw std::runtime_error(LastErrorText("ReadProcessMemory"));
    }
  }
  // Valid only inside the other process: pass it in messages, never dereference it here.
  char* Address() const { return static_cast<char*>(address_); }

 private:
  HANDLE process_;
  void* address_ = nullptr;
};

// Trailing separators are dropped first, so "C:\a\b\" gives "b" and not an empty name.
std::wstring LastPathPart(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

long MsBetween(TClock::time_point from, TClock::time_point to) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

// A line is stored at its break, and the rest after the loop only when it is not empty.
// "a\r\n\r\nb\r\n" therefore gives "a", "" and "b": empty lines in the middle are kept.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::wstring FromHostPath(const std::string& path) {
  std::wstring wide = runtime::ToWide(path);
  if (wide.empty() || wide[0] != L'/') return wide;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // Wine maps drive Z: to the root of the host's file system by default.
  return L"Z:" + wide;
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The pointer leads into this object's own list, so it is valid only while the TDialogInfo lives
// and its buttons are not changed. Null when no button has the id.
const TButtonInfo* TDialogInfo::Button(int id) const {
  for (const TButtonInfo& button : buttons) {
    if (button.id == id) return &button;
  }
  return nullptr;
}

// Kill needs the process handle, so it comes before the handles are closed. Windows lets only the
// creating thread destroy a window, so a driver that used SwitchAwayAndBack must be destroyed on
// that same thread.
TWindowDriver::~TWindowDriver() {
  Kill();
  if (thread_) CloseHandle(thread_);
  if (process_) CloseHandle(process_);
  if (otherWindow_) DestroyWindow(otherWindow_);
}

void TWindowDriver::Start(const std::wstring& exe, const std::wstring& commandLineArgs,
                          const TStartOptions& options) {
  if (process_) throw std::logic_error("TWindowDriver::Start called twice");
  // The quotes keep a path with spaces together as the program's first argument. CreateProcessW
  // may write into the command line, so it gets this local, writable string.
  std::wstring commandLine = L"\"" + exe + L"\"";
  if (!commandLineArgs.empty()) commandLine += L" " + commandLineArgs;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  // Without this flag wShowWindow is ignored and the program does not receive the requested show
  // command.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(options.showCommand);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      options.suspended ? CREATE_SUSPENDED : 0, nullptr,
                      options.workingDir.empty() ? nullptr : options.workingDir.c_str(), &startup,
                      &info)) {
    throw std::runtime_error(LastErrorText("CreateProcessW") + " for " + runtime::FromWide(exe));
  }
  process_ = info.hProcess;
  thread_ = info.hThread;
  processId_ = info.dwProcessId;
  threadId_ = info.dwThreadId;
}

void TWindowDriver::Resume() {
  if (thread_) ResumeThread(thread_);
}

// A wait of zero only looks at the process's state. False before Start as well as after the end; a
// suspended process counts as running.
bool TWindowDriver::Running() const {
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void TWindowDriver::Kill() {
  if (Running()) {
    TerminateProcess(process_, 255);
    // TerminateProcess only starts the ending, so wait for up to five seconds until Running and
    // ExitCode can see it. The exit code is then 255.
    WaitForSingleObject(process_, 5000);
  }
}

std::vector<HWND> TWindowDriver::TopLevelWindows() const {
  std::vector<HWND> windows;
  TEnumState state{processId_, &windows};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&state));
  return windows;
}

HWND TWindowDriver::MainWindow() {
  if (main_) return main_;
  for (HWND window : TopLevelWindows()) {
    LONG style = GetWindowLongW(window, GWL_STYLE);
    // WS_CAPTION is made of two bits, one of which is WS_BORDER. Comparing with the full value
    // keeps out windows that have only a border.
    if (IsWindowVisible(window) && (style & WS_CAPTION) == WS_CAPTION &&
        ClassName(window) != L"#32770") {
      // Kept even after the window is destroyed; MainWindowGone needs the old handle to notice
      // that.
      main_ = window;
      break;
    }
  }
  return main_;
}

TWindowInfo TWindowDriver::ReadWindow(HWND window) const {
  TWindowInfo info;
  info.hwnd = window;
  info.className = runtime::FromWide(ClassName(window));
  info.caption = runtime::FromWide(LabelText(window));
  info.visible = IsWindowVisible(window);
  LONG style = GetWindowLongW(window, GWL_STYLE);
  LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
  info.topmost = (exStyle & WS_EX_TOPMOST) != 0;
  info.sysMenu = (style & WS_SYSMENU) != 0;
  info.minimizeBox = (style & WS_MINIMIZEBOX) != 0;
  info.maximizeBox = (style & WS_MAXIMIZEBOX) != 0;
  info.sizeable = (style & WS_THICKFRAME) != 0;
  RECT client = {};
  GetClientRect(window, &client);
  info.clientWidth = client.right - client.left;
  info.clientHeight = client.bottom - client.top;
  HWND logBox = nullptr;
  EnumChildWindows(window, FindLogBox, reinterpret_cast<LPARAM>(&logBox));
  if (logBox) {
    // GetWindowRect answers in screen coordinates. MapWindowPoints turns the rectangle's two
    // corners into client coordinates of the window, with null standing for the screen.
    GetWindowRect(logBox, &info.logBox);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&info.logBox), 2);
  }
  // Counts direct children only, while the log box above may be nested deeper.
  for (HWND child : Children(window)) {
    if (IsWindowVisible(child)) ++info.visibleChildren;
  }
  return info;
}

std::vector<std::string> TWindowDriver::LogLines() {
  Poll();
  return lastLog_;
}

// A dialog already answered by this driver stays in the list until it is off the screen; callers
// filter with dismissed_.
std::vector<HWND> TWindowDriver::TaskDialogs() const {
  std::vector<HWND> dialogs;
  for (HWND window : TopLevelWindows()) {
    if (IsWindowVisible(window) && ClassName(window) == L"#32770" &&
        !GetDlgItem(window, kFolderTreeId)) {
      dialogs.push_back(window);
    }
  }
  return dialogs;
}

HWND TWindowDriver::FolderChooser() const {
  for (HWND window : TopLevelWindows()) {
    if (IsWindowVisible(window) && ClassName(window) == L"#32770" &&
        GetDlgItem(window, kFolderTreeId)) {
      return window;
    }
  }
  return nullptr;
}

TDialogInfo TWindowDriver::ReadDialog(HWND dialog) const {
  TDialogInfo info;
  info.hwnd = dialog;
  info.title = runtime::FromWide(LabelText(dialog));
  std::vector<HWND> texts;
  for (HWND child : Children(dialog)) {
    if (!IsWindowVisible(child)) continue;
    std::wstring name = ClassName(child);
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (SameText(name, L"Static")) {
      // The low style bits hold the type as a number rather than as separate flags, so they are
      // masked and compared as a whole.
      if ((style & SS_TYPEMASK) == SS_ICON) {
        info.hasIcon = true;
      } else {
        texts.push_back(child);
      }
    } else if (SameText(name, WC_LINK)) {
      // A text with links is a SysLink control instead of a Static and counts as text in the same
      // way.
      texts.push_back(child);
    } else if (SameText(name, L"Button")) {
      // Check boxes, radio buttons and group boxes also have the class Button; only push buttons
      // and command links are kept.
      LONG type = style & BS_TYPEMASK;
      if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_COMMANDLINK &&
          type != BS_DEFCOMMANDLINK) {
        continue;
      }
      TButtonInfo button;
      button.hwnd = child;
      button.id = GetDlgCtrlID(child);
      button.caption = runtime::FromWide(LabelText(child));
      button.isDefault = type == BS_DEFPUSHBUTTON || type == BS_DEFCOMMANDLINK;
      info.buttons.push_back(button);
    }
  }
  // Both text Statics have id 0; with two the first is the main instruction. A lone one is the
  // content when it shares the buttons' font (the main instruction has a larger one of its own).
  if (texts.size() >= 2) {
    info.mainInstruction = runtime::FromWide(LabelText(texts[0]));
    info.content = runtime::FromWide(LabelText(texts[1]));
  } else if (texts.size() == 1) {
    // Without a button there is no font to compare with, and the text is taken as the content.
    bool plainFont =
        info.buttons.empty() || WindowFont(texts[0]) == WindowFont(info.buttons.front().hwnd);
    (plainFont ? info.content : info.mainInstruction) = runtime::FromWide(LabelText(texts[0]));
  }
  return info;
}

// Walks down from the top and answers with whichever window it meets first. False when neither is
// found.
bool TWindowDriver::IsAbove(HWND a, HWND b) const {
  for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
    if (window == a) return true;
    if (window == b) return false;
  }
  return false;
}

// Until a main window has been found, only the end of a started process counts as gone. Afterwards
// hiding the window counts too, not just destroying it.
bool TWindowDriver::MainWindowGone() {
  if (!main_) return !Running() && process_;
  return !Running() || !IsWindow(main_) || !IsWindowVisible(main_);
}

void TWindowDriver::Poll() {
  if (!process_) return;
  // One time for everything this call finds, taken first so that a slow log read does not shift
  // the stamps.
  TClock::time_point now = TClock::now();
  bool running = Running();
  if (running && !main_) MainWindow();
  // goneAt_ is set once and not moved again; from then on the log is no longer read and lastLog_
  // keeps the last lines seen. A program that ends without showing a main window is stamped as
  // well.
  if (!goneAt_ && (main_ || !running)) {
    if (MainWindowGone()) {
      goneAt_ = now;
    } else if (HWND logBox = [&] {
                 HWND found = nullptr;
                 EnumChildWindows(main_, FindLogBox, reinterpret_cast<LPARAM>(&found));
                 return found;
               }()) {
      std::wstring text;
      std::vector<std::string> lines;
      bool read = ReadWindowText(logBox, text);
      if (read) lines = SplitLines(runtime::FromWide(text));
      // A read that timed out, or failed because the window went away meanwhile, is no change.
      if (read && lines != lastLog_ && IsWindow(logBox)) {
        lastLog_ = std::move(lines);
        lastLogChange_ = now;
      }
    }
  }
  std::vector<HWND> open;
  if (running) {
    open = TaskDialogs();
    if (HWND chooser = FolderChooser()) open.push_back(chooser);
  }
  // A dialog open at the last poll and missing now has closed without this driver. Those in
  // dismissed_ are left out because MarkDismissed already stored the earlier moment of the
  // request. When the process has ended, open is empty, so dialogs that were still showing are
  // handled here too.
  for (HWND dialog : openDialogs_) {
    if (std::find(open.begin(), open.end(), dialog) == open.end() &&
        std::find(dismissed_.begin(), dismissed_.end(), dialog) == dismissed_.end()) {
      lastDialogDismissed_ = now;
    }
  }
  // Each new task dialog is read once, at first sight, so later changes to its text are not in
  // seenDialogs_.
  for (HWND dialog : open) {
    if (std::find(openDialogs_.begin(), openDialogs_.end(), dialog) == openDialogs_.end() &&
        !GetDlgItem(dialog, kFolderTreeId)) {
      seenDialogs_.push_back(ReadDialog(dialog));
    }
  }
  // Must come last: both loops above compare with the dialogs of the previous poll.
  openDialogs_ = std::move(open);
}

// Polls and checks at least once, even with a timeout of 0, and tests the condition before the
// deadline, so a success on the last round still counts.
bool TWindowDriver::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  TClock::time_point end = TClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Poll();
    if (condition()) return true;
    if (TClock::now() >= end) return false;
    // Waiting on the process wakes at once when it ends. For a process that has ended the wait
    // would return immediately each time, so Sleep keeps the loop from spinning.
    if (!process_ || WaitForSingleObject(process_, kPollMs) != WAIT_TIMEOUT) Sleep(kPollMs);
  }
}

bool TWindowDriver::WaitForMainWindow(int timeoutMs) {
  // The wait also stops when the process ends, so the result depends on whether a window was
  // really found.
  return WaitUntil([this] { return main_ != nullptr || !Running(); }, timeoutMs) && main_;
}

std::optional<TDialogInfo> TWindowDriver::WaitForDialog(int timeoutMs) {
  HWND found = nullptr;
  bool ok = WaitUntil(
      [&] {
        // What the poll just saw and recorded: a dialog that opened after it would be answered
        // here without ever being counted among the dialogs seen.
        for (HWND dialog : openDialogs_) {
          if (GetDlgItem(dialog, kFolderTreeId)) continue;
          if (std::find(dismissed_.begin(), dismissed_.end(), dialog) == dismissed_.end()) {
            found = dialog;
            return true;
          }
        }
        return !Running();
      },
      timeoutMs);
  // The wait also succeeds when the process ends, and found is then still null.
  if (!ok || !found) return std::nullopt;
  return ReadDialog(found);
}

HWND TWindowDriver::WaitForFolderChooser(int timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = FolderChooser();
        return found != nullptr || !Running();
      },
      timeoutMs);
  return found;
}

bool TWindowDriver::WaitForLogLines(size_t count, int timeoutMs) {
  // Does not stop early when the process ends: if the lines never come, the whole timeout passes.
  return WaitUntil([&] { return lastLog_.size() >= count; }, timeoutMs);
}

bool TWindowDriver::WaitForExit(int timeoutMs) {
  bool ended = WaitUntil([this] { return !Running(); }, timeoutMs);
  // The process may have ended between the last poll and the check; record that it went.
  Poll();
  return ended;
}

bool TWindowDriver::StaysQuiet(int timeoutMs) {
  // The wait is used in reverse: its condition is that something happened, so running into the
  // timeout is the good result. A dialog that was already answered but is still closing does not
  // count.
  bool somethingHappened = WaitUntil(
      [this] {
        if (MainWindowGone()) return true;
        for (HWND dialog : TaskDialogs()) {
          if (std::find(dismissed_.begin(), dismissed_.end(), dialog) == dismissed_.end()) {
            return true;
          }
        }
        return FolderChooser() != nullptr;
      },
      timeoutMs);
  return !somethingHappened;
}

// Called before the request is sent, so that the time counts from the request and not from the
// dialog's disappearance.
void TWindowDriver::MarkDismissed(HWND dialog) {
  dismissed_.push_back(dialog);
  lastDialogDismissed_ = TClock::now();
}

void TWindowDriver::PressButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  // Checked before the dialog is marked, so a wrong id leaves it recorded as still unanswered.
  if (!button) throw std::runtime_error("the dialog has no button " + std::to_string(id));
  MarkDismissed(dialog);
  DWORD_PTR ignored = 0;
  // The program may end while handling the click (Abort), so a failed send is no error.
  SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &ignored);
}

void TWindowDriver::CancelDialog(HWND dialog, TCancelBy how) {
  MarkDismissed(dialog);
  if (how == TCancelBy::kCloseBox) {
    // Posted, so this returns without waiting for the dialog to close.
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  // Esc goes to the control with the keyboard focus, where the dialog's own loop turns it into
  // IDCANCEL.
  HWND target = dialog;
  GUITHREADINFO thread = {};
  thread.cbSize = sizeof(thread);
  // The thread's focus may be in another of its windows, so it is used only when it lies in this
  // dialog; otherwise the key goes to the dialog itself.
  if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread) && thread.hwndFocus &&
      (thread.hwndFocus == dialog || IsChild(dialog, thread.hwndFocus))) {
    target = thread.hwndFocus;
  }
  PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  PostMessageW(target, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u));
}

size_t TWindowDriver::CloseMainWindow() {
  // No poll first: reading the log waits until the program next handles messages, which would
  // move the moment of the request.
  if (!MainWindow()) throw std::runtime_error("no main window to close");
  PostMessageW(main_, WM_CLOSE, 0, 0);
  return lastLog_.size();
}

bool TWindowDriver::SelectFolder(HWND chooser, const std::wstring& path, std::string* lastSeen) {
  HWND tree = GetDlgItem(chooser, kFolderTreeId);
  if (!tree) return false;
  // The tree shows only a folder's own name, so the selection is compared by the last part of the
  // path.
  std::wstring wanted = LastPathPart(path);
  constexpr size_t kTextChars = 512;
  size_t pathBytes = (path.size() + 1) * sizeof(wchar_t);
  // The chooser and the tree follow the pointers they get in their own address space, and Windows
  // does not translate pointers in messages from WM_USER up. The path, the item structure and the
  // text therefore have to lie in the program's memory.
  TRemoteBuffer remote(process_, pathBytes + sizeof(TVITEMW) + kTextChars * sizeof(wchar_t));
  remote.Write(path.c_str(), pathBytes);
  // Rounds up to a multiple of 8 to align the structure. A path of 10 characters takes 22 bytes
  // with its terminator, so the item starts at 24 and the text follows it.
  size_t itemOffset = (pathBytes + 7) & ~size_t{7};
  size_t textOffset = itemOffset + sizeof(TVITEMW);
  // A selection asked for while the tree is still filling itself can be lost for good: wait
  // until its item count has settled, then keep trying for some seconds.
  DWORD_PTR count = 0;
  DWORD_PTR lastCount = 0;
  // Needs four repeats in a row of a count above 1. Counts of 1, 5, 9, 9, 9, 9, 9 give stable 0,
  // 0, 0, 1, 2, 3, 4 and end the wait. After 100 rounds it goes on regardless.
  for (int stable = 0, waited = 0; stable < 4 && waited < 100; ++waited) {
    SendMessageTimeoutW(tree, TVM_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &count);
    stable = (count > 1 && count == lastCount) ? stable + 1 : 0;
    lastCount = count;
    Sleep(50);
  }
  // The dialog expands the tree down to the folder while it handles the request, which takes
  // seconds when many programs run at once.
  TClock::time_point end = TClock::now() + std::chrono::seconds(40);
  for (int attempt = 0; TClock::now() < end; ++attempt) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(chooser, kBffmSetSelectionW, TRUE,
                        reinterpret_cast<LPARAM>(remote.Address()), SMTO_ABORTIFHUNG, 15000,
                        &ignored);
    // Gives the tree time to move its selection: short pauses for the first ten tries, longer ones
    // after that.
    Sleep(attempt < 10 ? 50 : 300);
    DWORD_PTR selected = 0;
    SendMessageTimeoutW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &selected);
    // Nothing is selected yet, so the request is sent again.
    if (!selected) continue;
    TVITEMW item = {};
    item.mask = TVIF_TEXT;
    item.hItem = reinterpret_cast<HTREEITEM>(selected);
    // The tree writes the text to this address in its own process; it is copied back with Read
    // below.
    item.pszText = reinterpret_cast<LPWSTR>(remote.Address() + textOffset);
    item.cchTextMax = kTextChars;
    remote.Write(&item, sizeof(item), itemOffset);
    DWORD_PTR ok = 0;
    SendMessageTimeoutW(tree, TVM_GETITEMW, 0,
                        reinterpret_cast<LPARAM>(remote.Address() + itemOffset), SMTO_ABORTIFHUNG,
                        kSendTimeoutMs, &ok);
    if (!ok) continue;
    std::wstring text(kTextChars, L'\0');
    remote.Read(text.data(), kTextChars * sizeof(wchar_t), textOffset);
    // Cuts the fixed-size buffer at the first null character, so that the sizes in SameText agree.
    text.resize(wcsnlen(text.c_str(), kTextChars));
    // Stored before the comparison, so after a failure the caller can see which folder was
    // selected instead.
    if (lastSeen) *lastSeen = runtime::FromWide(text);
    if (SameText(text, wanted)) return true;
  }
  return false;
}

void TWindowDriver::SwitchAwayAndBack() {
  if (!MainWindow()) throw std::runtime_error("no main window to switch back to");
  // Created on the first call, reused afterwards and destroyed by the destructor.
  if (!otherWindow_) {
    otherWindow_ =
        CreateWindowExW(0, L"STATIC", L"another application", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                        0, 200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  // The other window belongs to this thread, so its activation messages are handled only if this
  // thread fetches them. Twenty rounds of 10 ms also give the program time to react to the change.
  auto pump = [] {
    MSG message;
    for (int i = 0; i < 20; ++i) {
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(10);
    }
  };
  SetForegroundWindow(otherWindow_);
  pump();
  SetForegroundWindow(main_);
  pump();
}

std::optional<DWORD> TWindowDriver::ExitCode() const {
  // The check for a running process is needed because GetExitCodeProcess succeeds for one too and
  // reports STILL_ACTIVE, which looks like an ordinary exit code.
  if (!process_ || Running()) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
  return code;
}

// Stamps set by the same poll are equal and give 0. The result is negative if a dialog was
// dismissed after the main window had gone.
std::optional<long> TWindowDriver::MsFromLastDialogToGone() const {
  if (!goneAt_ || !lastDialogDismissed_) return std::nullopt;
  return MsBetween(*lastDialogDismissed_, *goneAt_);
}

// The poll that finds the window gone does not read the log, so lines added since the last
// successful read do not count.
std::optional<long> TWindowDriver::MsFromLastLogLineToGone() const {
  if (!goneAt_ || !lastLogChange_) return std::nullopt;
  return MsBetween(*lastLogChange_, *goneAt_);
}

}  // namespace windriver
