#include "toolkit/control.h"

#include "runtime/os_error.h"
#include "runtime/utf.h"
#include "toolkit/application.h"
#include "toolkit/form.h"

namespace toolkit {

namespace {

// error is the last error of the failed CreateWindowExW, taken at once.
[[noreturn]] void ThrowWindowError(const wchar_t* className, DWORD error) {
  throw EWindowError(runtime::FailureMessage("create window", runtime::FromWide(className), error));
}

}  // namespace

TWinControl::~TWinControl() {
  HWND window = handle_;
  Detach();
  if (window) DestroyWindow(window);
}

std::string TWinControl::Caption() const {
  if (!handle_) return {};
  int length = GetWindowTextLengthW(handle_);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  length = GetWindowTextW(handle_, text.data(), length + 1);
  text.resize(static_cast<size_t>(length > 0 ? length : 0));
  return runtime::FromWide(text);
}

void TWinControl::SetCaption(const std::string& caption) {
  if (handle_) SetWindowTextW(handle_, runtime::ToWide(caption).c_str());
}

bool TWinControl::Visible() const {
  return handle_ && (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE);
}

void TWinControl::SetVisible(bool visible) {
  if (handle_) ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
}

bool TWinControl::Enabled() const { return handle_ && IsWindowEnabled(handle_); }

void TWinControl::SetEnabled(bool enabled) {
  if (handle_) EnableWindow(handle_, enabled);
}

void TWinControl::DestroyHandle() {
  if (handle_) DestroyWindow(handle_);
}

void TWinControl::CreateBoundWindow(DWORD exStyle, const wchar_t* className, const wchar_t* text,
                                    DWORD style, const RECT& bounds, HWND parent) {
  HWND window = CreateWindowExW(exStyle, className, text, style, bounds.left, bounds.top,
                                bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
                                nullptr, GetModuleHandleW(nullptr), this);
  if (!window) {
    DWORD error = GetLastError();
    // A window that got as far as WM_NCCREATE was bound and, destroyed again, unbound at
    // WM_NCDESTROY; one refused before that never was.
    handle_ = nullptr;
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
  handle_ = window;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  classProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc)));
}

LRESULT TWinControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return CallDefault(message, wParam, lParam);
}

LRESULT TWinControl::CallDefault(UINT message, WPARAM wParam, LPARAM lParam) {
  if (classProc_) return CallWindowProcW(classProc_, handle_, message, wParam, lParam);
  return DefWindowProcW(handle_, message, wParam, lParam);
}

void TWinControl::Detach() noexcept {
  HWND window = handle_;
  if (!window) return;
  if (classProc_) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(classProc_));
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  handle_ = nullptr;
}

LRESULT CALLBACK TWinControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<TWinControl*>(create->lpCreateParams);
    if (self) {
      self->handle_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  }
  auto* self = reinterpret_cast<TWinControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);

  LRESULT result = 0;
  try {
    result = self->HandleMessage(message, wParam, lParam);
  } catch (...) {
    TApplication::HandleExceptionInFlight();
    result = 0;
  }
  // The window's last message: the object stays unbound from now on.
  if (message == WM_NCDESTROY) self->Detach();
  return result;
}

TControl::TControl(TForm& parent) : parent_(parent) { parent_.AddControl(this); }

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
  if (message == WM_SETFOCUS) parent_.Application().NoteFocus(parent_);
  return result;
}

}  // namespace toolkit
