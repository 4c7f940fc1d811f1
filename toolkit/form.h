// A top-level window with child controls and timers.
#ifndef SFX_TOOLKIT_FORM_H_
#define SFX_TOOLKIT_FORM_H_

#include <windows.h>

#include <string>
#include <vector>

#include "toolkit/control.h"

namespace toolkit {

class TApplication;
class TTimer;

struct TFormSettings {
  std::string caption;
  // The client area at 96 DPI; the form scales it to the system DPI.
  int clientWidth = 400;
  int clientHeight = 300;
  bool stayOnTop = false;  // a topmost window
  bool minimizeBox = true;
  bool maximizeBox = true;
};

// The border is sizeable and the title bar carries the system menu, with the minimise and
// maximise boxes the settings ask for. The form has a taskbar button of its own. It is created
// hidden; the application shows its main form when it runs. The constructor throws EWindowError
// when the window cannot be created, and so do those of the controls.
//
// Events: OnCreate after the form and its controls exist (TApplication::CreateForm), OnActivate
// when the application's focused form changes to this form (see TApplication::NoteFocus),
// OnDestroy when its window is being destroyed.
class TForm : public TWinControl {
 public:
  TForm(TApplication& application, const TFormSettings& settings);
  ~TForm() override;

  TApplication& Application() const { return application_; }
  // The system DPI the form's sizes were scaled to.
  int Dpi() const { return dpi_; }
  int Scale(int designValue) const;

  // Centres the form on the screen and shows it with the ShowWindow command given.
  void ShowCentred(int showCommand);
  // A close request: closing the main form requests the application's termination. The window
  // is neither hidden nor destroyed here.
  void Close();
  // Places the aligned controls in the client area.
  void Realign();
  void FlushPendingUpdates();

  TNotifyEvent OnCreate;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDestroy;

  // Fires OnCreate; TApplication::CreateForm calls it once the derived form is complete.
  void DoCreate();

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class TControl;
  friend class TTimer;
  friend class TApplication;
  void AddControl(TControl* control);
  void RemoveControl(TControl* control);
  void AddTimer(TTimer* timer);
  void RemoveTimer(TTimer* timer);
  // One of the form's windows received the keyboard focus: the application's focus rule.
  void NoteFocus();
  // Asks for OnActivate from the message loop (not from inside the focus change).
  void PostActivation();
  void FocusFirstControl();

  TApplication& application_;
  int dpi_;
  std::vector<TControl*> controls_;
  std::vector<TTimer*> timers_;
  HWND lastFocus_ = nullptr;
};

}  // namespace toolkit

#endif  // SFX_TOOLKIT_FORM_H_
