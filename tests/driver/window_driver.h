// The end-to-end tests' eyes and hands: starts a program under test and reads its windows from
// outside, through the window API, as a person would see them, and acts on them as a person would
// (pressing buttons, cancelling dialogs, closing the window, choosing a folder).
//
// Everything is polled: each wait calls Poll() every few milliseconds, which records when the log
// last grew, when a dialog went away and when the main window went away, so that timings can be
// asked for afterwards. Texts are UTF-8.
//
// Test code: failures to start or to reach the process throw std::runtime_error. The destructor
// kills the process if it is still running.
#ifndef SFX_TESTS_DRIVER_WINDOW_DRIVER_H_
#define SFX_TESTS_DRIVER_WINDOW_DRIVER_H_

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/utf.h"

namespace windriver {

using TClock = std::chrono::steady_clock;

// Splits an edit box's text into lines at CR LF, CR or LF; a final line break ends the last line
// rather than starting an empty one.
std::vector<std::string> SplitLines(const std::string& text);
// A path of the Linux host as Wine sees it: "/a/b" becomes "Z:\a\b"; other paths stay as they are.
std::wstring FromHostPath(const std::string& path);
// True when running under Wine (ntdll exports wine_get_version).
bool RunningUnderWine();

struct TStartOptions {
  std::wstring workingDir;  // empty: the driver's own
  int showCommand = SW_SHOWNORMAL;
  bool suspended = false;  // started with its first thread suspended; see Resume()
};

// What the title bar and frame of a top-level window show.
struct TWindowInfo {
  HWND hwnd = nullptr;
  std::string className;
  std::string caption;
  bool visible = false;
  bool topmost = false;
  bool sysMenu = false;
  bool minimizeBox = false;
  bool maximizeBox = false;
  bool sizeable = false;
  int clientWidth = 0;
  int clientHeight = 0;
  // The multi-line edit box among the children, in client coordinates (empty when there is
  // none), and how many children are visible.
  RECT logBox = {};
  int visibleChildren = 0;
};

struct TButtonInfo {
  HWND hwnd = nullptr;
  int id = 0;
  std::string caption;
  bool isDefault = false;
};

// A task dialog as Wine lays it out: an optional icon Static, Statics for the main instruction and
// the content, then the buttons.
struct TDialogInfo {
  HWND hwnd = nullptr;
  std::string title;
  std::string mainInstruction;
  std::string content;
  bool hasIcon = false;
  std::vector<TButtonInfo> buttons;
  const TButtonInfo* Button(int id) const;
};

enum class TCancelBy { kEscape, kCloseBox };

class TWindowDriver {
 public:
  TWindowDriver() = default;
  ~TWindowDriver();
  TWindowDriver(const TWindowDriver&) = delete;
  TWindowDriver& operator=(const TWindowDriver&) = delete;

  // Starts exe (a full path) with commandLineArgs appended after its quoted path.
  void Start(const std::wstring& exe, const std::wstring& commandLineArgs = L"",
             const TStartOptions& options = {});
  void Resume();
  DWORD ProcessId() const { return processId_; }
  // The program's first thread, and its process handle (owned by the driver).
  DWORD ThreadId() const { return threadId_; }
  HANDLE ProcessHandle() const { return process_; }
  bool Running() const;

  // --- what is on screen now ---
  // The process's top-level windows in z-order, topmost first, without the hidden IME windows.
  std::vector<HWND> TopLevelWindows() const;
  // The visible captioned top-level window that is not a dialog; remembered once found.
  HWND MainWindow();
  TWindowInfo ReadWindow(HWND window) const;
  // The lines of the main window's multi-line edit box; once the window is gone, the last lines
  // seen.
  std::vector<std::string> LogLines();
  // The visible task dialogs (not the folder chooser) and the folder chooser, if open.
  std::vector<HWND> TaskDialogs() const;
  HWND FolderChooser() const;
  TDialogInfo ReadDialog(HWND dialog) const;
  // True when a lies above b in the z-order of top-level windows.
  bool IsAbove(HWND a, HWND b) const;

  // --- waiting; each returns false on time-out ---
  bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
  bool WaitForMainWindow(int timeoutMs);
  std::optional<TDialogInfo> WaitForDialog(int timeoutMs);
  HWND WaitForFolderChooser(int timeoutMs);
  bool WaitForLogLines(size_t count, int timeoutMs);
  bool WaitForExit(int timeoutMs);
  // Watches for timeoutMs and returns false as soon as the process exits, its main window goes
  // or a dialog appears: the check that nothing happens by itself.
  bool StaysQuiet(int timeoutMs);

  // --- acting ---
  void PressButton(HWND dialog, int id);
  void CancelDialog(HWND dialog, TCancelBy how);
  // Posts WM_CLOSE to the main window, as the close box does, at once; returns the number of log
  // lines last seen, so a test can tell how far the program had come.
  size_t CloseMainWindow();
  // Selects path in the open folder chooser, resending until the tree's selection names the
  // path's last folder; true when it did. Path under C: (Z: paths do not select under Wine).
  // The text of the tree's selected item as last read is left in *lastSeen when given.
  bool SelectFolder(HWND chooser, const std::wstring& path, std::string* lastSeen = nullptr);
  // Brings another window to the foreground and the main window back.
  void SwitchAwayAndBack();
  void Kill();

  // --- results ---
  std::optional<DWORD> ExitCode() const;
  // Milliseconds from the last dialog dismissal (by this driver, or seen to vanish) and from the
  // last growth of the log to the moment the main window went away (or the process ended).
  std::optional<long> MsFromLastDialogToGone() const;
  std::optional<long> MsFromLastLogLineToGone() const;
  // Every task dialog seen by Poll(), in order of first sight.
  const std::vector<TDialogInfo>& SeenDialogs() const { return seenDialogs_; }

  // Records what changed since the last call; the waits call it.
  void Poll();

 private:
  bool MainWindowGone();
  void MarkDismissed(HWND dialog);

  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD processId_ = 0;
  DWORD threadId_ = 0;
  HWND main_ = nullptr;
  std::vector<std::string> lastLog_;
  std::vector<HWND> openDialogs_;
  std::vector<HWND> dismissed_;  // dialogs this driver has pressed or cancelled
  std::vector<TDialogInfo> seenDialogs_;
  std::optional<TClock::time_point> lastLogChange_;
  std::optional<TClock::time_point> lastDialogDismissed_;
  std::optional<TClock::time_point> goneAt_;
  HWND otherWindow_ = nullptr;
};

}  // namespace windriver

#endif  // SFX_TESTS_DRIVER_WINDOW_DRIVER_H_
