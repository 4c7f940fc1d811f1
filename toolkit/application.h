// The application object: initialisation, the forms, the message loop, termination, the modal
// message box and the reporting of exceptions that escape the handling of a window message.
// One per process, used on the GUI thread only.
#ifndef SFX_TOOLKIT_APPLICATION_H_
#define SFX_TOOLKIT_APPLICATION_H_

// windows.h first: commctrl.h builds on it.
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/com_initialization.h"
#include "runtime/exceptions.h"
#include "runtime/unique_handle.h"
#include "toolkit/error_reporter.h"
#include "toolkit/form.h"
#include "toolkit/task_dialog.h"

namespace toolkit {

// The ShowWindow command for the main form from the process's start-up information: minimised
// or maximised when that is asked for, normal otherwise.
int MainFormShowCommand(const STARTUPINFOW& startup);

// The error reporter of its forms and their controls.
class TApplication : public TErrorReporter {
 public:
  TApplication() = default;
  // Destroys the forms (newest first; their OnDestroy runs) and balances Initialize.
  virtual ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // OLE on this thread, the common controls, the icon MAINICON. runtime::LoadSystemLibraries
  // must have run.
  void Initialize();

  // Creates a form owned by the application, then fires its OnCreate. The first form created is
  // the main form.
  template <typename TDerived, typename... TArgs>
  TDerived* CreateForm(TArgs&&... args) {
    auto form = std::make_unique<TDerived>(*this, std::forward<TArgs>(args)...);
    TDerived* result = form.get();
    forms_.push_back(std::move(form));
    if (!mainForm_) mainForm_ = result;
    result->DoCreate();
    return result;
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form, centred, in the start-up show command's state, then handles one message
  // after another until termination has been requested.
  void Run();
  // Handles every message already waiting on this thread, then returns without waiting.
  void ProcessMessages();
  // Requests the end of the message loop; OLE is uninitialised at the first request.
  void Terminate();

  // The modal message box: one OK button, no icon, the executable's base name as title.
  void ShowMessageBox(const std::string& message);

  // The error reporting. HandleEventException: nesting rules, mouse capture, topmost windows
  // around ShowErrorDialog. ShowErrorDialog: the error dialog; Abort ends the process with exit
  // code 0. Neither throws out of the window procedure's guard.
  void HandleEventException(const runtime::Exception& exception) override;
  void ShowErrorDialog(const runtime::Exception& exception);

  // The activation rule. The focused form is recorded whenever one of the application's own
  // windows receives the keyboard focus; focus moving to a system dialog, another application or
  // nothing does not change it, and it is cleared when its form goes away. A change to a form
  // fires that form's OnActivate, from the message loop.
  void NoteFocus(TForm& form);
  void FormDestroyed(TForm& form);
  TForm* FocusedForm() const { return focusedForm_; }

  bool Terminated() const { return terminated_; }
  bool Initialized() const { return initialized_; }
  bool MessagesOff() const { return messagesOff_; }
  unsigned NestingCount() const { return nestingCount_; }
  HICON Icon() const { return icon_.Get(); }
  HICON SmallIcon() const { return smallIcon_.Get(); }

 protected:
  // Shows a task dialog and returns the button chosen (the cancel id for Esc and the close box).
  // Tests answer it themselves.
  virtual int ShowTaskDialog(const TASKDIALOGCONFIG& config);
  // Ends the process at once (ExitProcess). Tests record it instead.
  virtual void Halt(int exitCode);

 private:
  // The modality both dialogs share: owner, disabled windows, activation and focus given back.
  int ShowModalDialog(TDialogKind kind, const std::string& content);

  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  TForm* focusedForm_ = nullptr;
  runtime::TUniqueIcon icon_;
  runtime::TUniqueIcon smallIcon_;
  // Released by Terminate, at the latest after the forms (destroyed first, by ~TApplication).
  runtime::TUniqueOleInitialization ole_;
  unsigned nestingCount_ = 0;
  bool messagesOff_ = false;
  bool terminated_ = false;
  bool initialized_ = false;
};

}  // namespace toolkit

#endif  // SFX_TOOLKIT_APPLICATION_H_
