#include "toolkit/control.h"

#include "runtime/os_error.h"
#include "runtime/utf.h"
#include "toolkit/form.h"

namespace toolkit {

namespace {

// error is the last error of the failed CreateWindowExW, taken at once.
[[noreturn]] void ThrowWindowError(const wchar_t* className, DWORD error) {
  throw EWindowError(runtime::FailureMessage("create window", runtime::FromWide(className), error));
}

}  // namespace

// Unbound first, so that the messages of the window's destruction (by handle_, after this body)
// do not reach an object that is partly gone.
TWinControl::~TWinControl() { Unbind(); }

std::string TWinControl::Caption() const {
  HWND window = Handle();
  if (!window) return {};
  int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  length = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(length > 0 ? length : 0));
  return runtime::FromWide(text);
}

void TWinControl::SetCaption(const std::string& caption) {
  if (handle_) SetWindowTextW(Handle(), runtime::ToWide(caption).c_str());
}

bool TWinControl::Visible() const {
  return handle_ && (GetWindowLongW(Handle(), GWL_STYLE) & WS_VISIBLE);
}

void TWinControl::SetVisible(bool visible) {
  if (handle_) ShowWindow(Handle(), visible ? SW_SHOW : SW_HIDE);
}

bool TWinControl::Enabled() const { return handle_ && IsWindowEnabled(Handle()); }

void TWinControl::SetEnabled(bool enabled) {
  if (handle_) EnableWindow(Handle(), enabled);
}

void TWinControl::DestroyHandle() {
  // Not handle_.Reset(), which would let go of the handle before the window's destruction
  // messages come, so that their handlers would see none: the window is let go of at its last
  // message, WM_NCDESTROY.
  if (handle_) DestroyWindow(Handle());
}

void TWinControl::CreateBoundWindow(DWORD exStyle, const wchar_t* className, const wchar_t* text,
                                    DWORD style, const RECT& bounds, HWND parent) {
  HWND window = CreateWindowExW(exStyle, className, text, style, bounds.left, bounds.top,
                                bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                                nullptr, GetModuleHandleW(nullptr), this);
  if (!window) {
    DWORD error = GetLastError();
    // A window that got as far as WM_NCCREATE was bound and, destroyed again, let go of at
    // WM_NCDESTROY; one refused before that never was. Either way none is left to destroy.
    handle_.Release();
    ThrowWindowError(className, error);
  }
}

void TWinControl::CreateSubclassedWindow(DWORD exStyle, const wchar_t* className,
                                         const wchar_t* text, DWORD style, const RECT& bounds,
                                         HWND parent) {
  HWND window = CreateWindowExW(exStyle, className, text, style, bounds.left, bounds.top,
                                bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) ThrowWindowError(className, GetLastError());
  handle_.Reset(window);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  classProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc)));
}

LRESULT TWinControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return CallDefault(message, wParam, lParam);
}

LRESULT TWinControl::CallDefault(UINT message, WPARAM wParam, LPARAM lParam) {
  if (classProc_) return CallWindowProcW(classProc_, Handle(), message, wParam, lParam);
  return DefWindowProcW(Handle(), message, wParam, lParam);
}

void TWinControl::Unbind() noexcept {
  HWND window = Handle();
  if (!window) return;
  if (classProc_) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(classProc_));
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

LRESULT CALLBACK TWinControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<TWinControl*>(create->lpCreateParams);
    if (self) {
      self->handle_.Reset(window);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  }
  auto* self = reinterpret_cast<TWinControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);

  LRESULT result = 0;
  try {
    result = self->HandleMessage(message, wParam, lParam);
  } catch (...) {
    ReportExceptionInFlight(self->errorReporter_);
    result = 0;
  }
  // The window's last message: the system has destroyed it, and the object stays unbound.
  if (message == WM_NCDESTROY) {
    self->Unbind();
    self->handle_.Release();
  }
  return result;
}

TControl::TControl(TForm& parent) : TWinControl(parent.ErrorReporter()), parent_(parent) {
  parent_.AddControl(this);
}

TControl::~TControl() { parent_.RemoveControl(this); }

void TControl::SetAlign(TAlign align) {
  align_ = align;
  parent_.Realign();
}

void TControl::SetDesignHeight(int height) {
  designHeight_ = height;
  parent_.Realign();
}

LRESULT TControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CallDefault(message, wParam, lParam);
  if (message == WM_SETFOCUS) parent_.NoteFocus();
  return result;
}

}  // namespace toolkit
