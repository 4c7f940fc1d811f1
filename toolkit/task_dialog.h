// The configuration of the two task dialogs the application shows: the message box and the error
// dialog. Building it apart from showing it lets a test read exactly what the user would get.
#ifndef SFX_TOOLKIT_TASK_DIALOG_H_
#define SFX_TOOLKIT_TASK_DIALOG_H_

// windows.h first: commctrl.h builds on it.
#include <windows.h>

#include <commctrl.h>

#include <string>

namespace toolkit {

inline constexpr int kOkButtonId = 1;
inline constexpr int kCancelId = 2;  // what Esc and the close box return
inline constexpr int kAbortButtonId = 7;
inline constexpr const wchar_t* kOkCaption = L"确定(&O)";
inline constexpr const wchar_t* kAbortCaption = L"中止";

enum class TDialogKind {
  kMessage,  // no icon, one button: OK
  kError,    // the error icon, two buttons: OK (default) and Abort
};

// Owns the strings that its TASKDIALOGCONFIG points to, so it can be neither copied nor moved.
class TTaskDialogSetup {
 public:
  TTaskDialogSetup(TDialogKind kind, HWND owner, std::wstring title, std::wstring content);
  TTaskDialogSetup(const TTaskDialogSetup&) = delete;
  TTaskDialogSetup& operator=(const TTaskDialogSetup&) = delete;

  const TASKDIALOGCONFIG& Config() const { return config_; }
  TDialogKind Kind() const { return kind_; }

 private:
  TDialogKind kind_;
  std::wstring title_;
  std::wstring content_;
  TASKDIALOG_BUTTON buttons_[2];
  TASKDIALOGCONFIG config_;
};

// The title both dialogs carry: the file name of the program's own executable without its folder
// and its extension.
std::wstring DialogTitle();

}  // namespace toolkit

#endif  // SFX_TOOLKIT_TASK_DIALOG_H_
