/*
 * Fills in a TASKDIALOGCONFIG from a dialog kind, an owner window and two strings, and derives the
 * dialogs' title from the executable's path.
 */
#include "toolkit/task_dialog.h"

#include "runtime/executable_path.h"
#include "runtime/path.h"
#include "runtime/utf.h"

namespace toolkit {

TTaskDialogSetup::TTaskDialogSetup(TDialogKind kind, HWND owner, std::wstring title,
                                   std::wstring content)
    : kind_(kind), title_(std::move(title)), content_(std::move(content)), buttons_{}, config_{} {
  buttons_[0] = {kOkButtonId, kOkCaption};
  buttons_[1] = {kAbortButtonId, kAbortCaption};
  config_.cbSize = sizeof(config_);
  config_.hwndParent = owner;
  config_.hInstance = GetModuleHandleW(nullptr);
  config_.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  // Taken from the member, because the parameter has been moved from by now.
  config_.pszWindowTitle = title_.c_str();
  config_.pszMainIcon = kind == TDialogKind::kError ? TD_ERROR_ICON : nullptr;
  config_.pszMainInstruction = nullptr;
  config_.pszContent = content_.c_str();
  // Both array entries are filled either way; this count keeps Abort out of a message.
  config_.cButtons = kind == TDialogKind::kError ? 2 : 1;
  config_.pButtons = buttons_;
  config_.nDefaultButton = kOkButtonId;
}

std::wstring DialogTitle() {
  return runtime::ToWide(runtime::ExtractFileBaseName(runtime::ExecutablePath()));
}

}  // namespace toolkit
