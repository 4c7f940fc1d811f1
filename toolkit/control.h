// The windows of the toolkit. Every message of a toolkit window, whether of a class the toolkit
// registers (a form) or of a system class it takes over (an edit box, a button), goes through one
// window procedure that binds the window to its object and delivers the message inside an
// exception guard: whatever a handler throws is handed to the error reporter the window was made
// with (the application's error reporting) and the message counts as handled. No exception
// unwinds through DispatchMessageW or any other caller of the window procedure.
#ifndef SFX_TOOLKIT_CONTROL_H_
#define SFX_TOOLKIT_CONTROL_H_

#include <windows.h>

#include <functional>
#include <string>

#include "runtime/exceptions.h"
#include "runtime/unique_handle.h"
#include "toolkit/error_reporter.h"

namespace toolkit {

// A window or control that the system would not create. Without its window a toolkit object is
// useless, and a program that went on would wait for messages that never come; the object's
// constructor throws this instead. The message names the window class and gives the system's
// text for the error, when there is one.
class EWindowError : public runtime::Exception {
 public:
  using runtime::Exception::Exception;
  const char* ClassName() const override { return "EWindowError"; }
};

class TForm;

using TNotifyEvent = std::function<void()>;

enum class TAlign {
  kNone,
  kBottom,  // full width along the bottom edge, at its own height
  kClient,  // what the other aligned controls leave free
};

class TWinControl {
 public:
  TWinControl(const TWinControl&) = delete;
  TWinControl& operator=(const TWinControl&) = delete;
  // Destroys the window if it still exists; its messages no longer reach this object by then.
  virtual ~TWinControl();

  // The native window; null before creation and after destruction.
  HWND Handle() const { return handle_.Get(); }
  // Where the window procedure reports what this object's handlers throw.
  TErrorReporter& ErrorReporter() const { return errorReporter_; }

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool Visible() const;
  void SetVisible(bool visible);
  bool Enabled() const;
  void SetEnabled(bool enabled);

  // Destroys the window now, while the whole object still exists, so that the handlers of its
  // destruction run normally (Handle() still names the window until its last message).
  void DestroyHandle();

 protected:
  // errorReporter must outlive the object.
  explicit TWinControl(TErrorReporter& errorReporter) : errorReporter_(errorReporter) {}

  // Creates a window of a class whose window procedure is WindowProc; the window is bound to
  // this object from WM_NCCREATE on. Both throw EWindowError when the window is not created.
  void CreateBoundWindow(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                         const RECT& bounds, HWND parent);
  // Creates a window of a system class and takes over its window procedure; the class's own
  // procedure stays the default for the messages this object passes on.
  void CreateSubclassedWindow(DWORD exStyle, const wchar_t* className, const wchar_t* text,
                              DWORD style, const RECT& bounds, HWND parent);

  // Handles one message. May throw: the window procedure catches.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The default processing: the class's own procedure, or DefWindowProcW.
  LRESULT CallDefault(UINT message, WPARAM wParam, LPARAM lParam);

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // Stops the window's messages reaching this object: its own procedure back for a subclassed
  // window, no object bound. The window stays owned.
  void Unbind() noexcept;

  TErrorReporter& errorReporter_;
  // Owned from WM_NCCREATE (or the return of CreateWindowExW for a subclassed window) until
  // WM_NCDESTROY, after which the system has destroyed it; destroyed with the object otherwise.
  runtime::TUniqueWindow handle_;
  WNDPROC classProc_ = nullptr;  // null for a toolkit class: DefWindowProcW
};

// A child window of a form, placed by its alignment whenever the form lays out its controls.
class TControl : public TWinControl {
 public:
  ~TControl() override;

  TForm& Parent() const { return parent_; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  // The height at 96 DPI that a kBottom control keeps.
  int DesignHeight() const { return designHeight_; }
  void SetDesignHeight(int height);

  // Whether the control takes the keyboard focus when its form is activated.
  virtual bool TakesFocus() const { return false; }
  // A WM_COMMAND notification from this control, passed on by the form.
  virtual void HandleCommand(WORD code) { (void)code; }
  // Brings deferred work (a memo's pending text) up to date before a modal dialog.
  virtual void FlushPendingUpdates() {}

 protected:
  explicit TControl(TForm& parent);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  TForm& parent_;
  TAlign align_ = TAlign::kNone;
  int designHeight_ = 0;
};

}  // namespace toolkit

#endif  // SFX_TOOLKIT_CONTROL_H_
