/*
 * Turns the system's messages for a top-level window into layout, focus handling and events. The
 * constructor creates the window hidden, sized by its client area; controls then register
 * themselves, and DoCreate lays them out and fires OnCreate. After that HandleMessage lays out on
 * resizing, routes commands and timer ticks to the registered objects, and tells the application
 * of focus and destruction. Closing the main form requests termination and leaves its window in
 * place.
 */
#include "toolkit/form.h"

#include <algorithm>

#include "runtime/utf.h"
#include "toolkit/application.h"
#include "toolkit/dpi.h"
#include "toolkit/gdi.h"
#include "toolkit/timer.h"

namespace toolkit {

namespace {

constexpr const wchar_t* kFormClassName = L"TSfxForm";
// Posted to a form whose turn it is to fire OnActivate.
constexpr UINT kActivateFormMessage = WM_APP + 0x101;

// Registers the class once, so the first form's icons become the class icons. After a failure the
// flag stays false and the next form tries again; the current one gets EWindowError from
// CreateBoundWindow.
void RegisterFormClass(HICON icon, HICON smallIcon, WNDPROC windowProc) {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hIcon = icon;
  windowClass.hIconSm = smallIcon;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kFormClassName;
  registered = RegisterClassExW(&windowClass) != 0;
}

}  // namespace

TForm::TForm(TApplication& application, const TFormSettings& settings)
    : TWinControl(application), application_(application), dpi_(SystemDpi()) {
  RegisterFormClass(application.Icon(), application.SmallIcon(), &WindowProc);
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
  if (settings.minimizeBox) style |= WS_MINIMIZEBOX;
  if (settings.maximizeBox) style |= WS_MAXIMIZEBOX;
  DWORD exStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
  if (settings.stayOnTop) exStyle |= WS_EX_TOPMOST;

  const int clientWidth = Scale(settings.clientWidth);
  const int clientHeight = Scale(settings.clientHeight);
  RECT bounds{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&bounds, style, FALSE, exStyle);
  // Moved to the origin so that right and bottom are the outer width and height: {-8, -31, 608,
  // 408} becomes {0, 0, 616, 439}.
  OffsetRect(&bounds, -bounds.left, -bounds.top);
  CreateBoundWindow(exStyle, kFormClassName, runtime::ToWide(settings.caption).c_str(), style,
                    bounds, nullptr);
  HWND window = Handle();
  // The frame the system really draws can differ from AdjustWindowRectEx's idea of it; correct
  // by what the client area came out as.
  RECT client;
  GetClientRect(window, &client);
  int dx = clientWidth - (client.right - client.left);
  int dy = clientHeight - (client.bottom - client.top);
  if (dx != 0 || dy != 0) {
    SetWindowPos(window, nullptr, 0, 0, bounds.right + dx, bounds.bottom + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (application.Icon()) {
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(application.Icon()));
  }
  if (application.SmallIcon()) {
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(application.SmallIcon()));
  }
}

// Needed when the window still exists here: the base destructor unbinds it before destroying it,
// so WM_DESTROY does not reach this object and OnDestroy does not fire.
TForm::~TForm() { application_.FormDestroyed(*this); }

int TForm::Scale(int designValue) const { return ScaleForDpi(designValue, dpi_); }

// Positioned before it is shown, so that a window started maximised is centred once restored. A
// width of 616 on a 1920 screen gives x = 652.
void TForm::ShowCentred(int showCommand) {
  HWND window = Handle();
  if (!window) return;
  RECT bounds;
  GetWindowRect(window, &bounds);
  int width = bounds.right - bounds.left;
  int height = bounds.bottom - bounds.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window, showCommand);
}

// For any other form nothing happens: WM_CLOSE does not go on to the default processing, so the
// window stays.
void TForm::Close() {
  if (application_.MainForm() == this) application_.Terminate();
}

// Bottom controls stack upwards in order of creation. With a client height of 400 and visible
// controls of 40 and 100 scaled pixels, their tops are 360 and 260, and a kClient control gets 0
// to 260.
void TForm::Realign() {
  HWND window = Handle();
  if (!window) return;
  RECT free;
  GetClientRect(window, &free);
  for (TControl* control : controls_) {
    if (control->Align() != TAlign::kBottom) continue;
    int height = Scale(control->DesignHeight());
    MoveWindow(control->Handle(), free.left, free.bottom - height, free.right - free.left, height,
               TRUE);
    // A hidden control keeps its place and size but leaves the room to the others.
    if (control->Visible()) free.bottom -= height;
  }
  for (TControl* control : controls_) {
    if (control->Align() != TAlign::kClient) continue;
    MoveWindow(control->Handle(), free.left, free.top, free.right - free.left,
               std::max<LONG>(0, free.bottom - free.top), TRUE);
  }
}

void TForm::FlushPendingUpdates() {
  for (TControl* control : controls_) control->FlushPendingUpdates();
}

// Runs once the derived constructor is done; the size messages of the window's creation came
// before there were controls to place.
void TForm::DoCreate() {
  Realign();
  if (OnCreate) OnCreate();
}

// The list holds plain pointers that TControl's constructor adds and its destructor removes, so a
// control must not outlive its form.
void TForm::AddControl(TControl* control) { controls_.push_back(control); }

void TForm::RemoveControl(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TForm::AddTimer(TTimer* timer) { timers_.push_back(timer); }

void TForm::RemoveTimer(TTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

void TForm::NoteFocus() { application_.NoteFocus(*this); }

void TForm::PostActivation() { PostMessageW(Handle(), kActivateFormMessage, 0, 0); }

void TForm::FocusFirstControl() {
  HWND window = Handle();
  // The remembered handle may belong to a window since destroyed, or be reused elsewhere, hence
  // the checks before it gets the focus.
  if (lastFocus_ && IsWindow(lastFocus_) && IsChild(window, lastFocus_) &&
      IsWindowVisible(lastFocus_) && IsWindowEnabled(lastFocus_)) {
    SetFocus(lastFocus_);
    return;
  }
  for (TControl* control : controls_) {
    if (control->TakesFocus() && control->Visible() && control->Enabled()) {
      SetFocus(control->Handle());
      return;
    }
  }
  SetFocus(window);
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(Handle(), focus)) lastFocus_ = focus;
        return 0;
      }
      // Not DefWindowProcW, which would focus the form itself rather than its control.
      if (!HIWORD(wParam)) FocusFirstControl();
      return 0;
    case WM_SETFOCUS:
      NoteFocus();
      return 0;
    case WM_SIZE:
      Realign();
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DESTROY:
      // Before OnDestroy, so that the application has let go of the form even if the handler
      // throws.
      application_.FormDestroyed(*this);
      if (OnDestroy) OnDestroy();
      return 0;
    case WM_COMMAND:
      if (lParam) {
        for (TControl* control : controls_) {
          if (control->Handle() == reinterpret_cast<HWND>(lParam)) {
            // Returning at once matters: a handler that creates or deletes controls invalidates
            // the loop's iterators.
            control->HandleCommand(HIWORD(wParam));
            return 0;
          }
        }
      }
      break;
    case WM_TIMER:
      for (TTimer* timer : timers_) {
        if (timer->Id() == wParam) {
          timer->Tick();
          return 0;
        }
      }
      break;
    case WM_CTLCOLORSTATIC: {
      // A read-only edit box asks as a static would; it keeps the ordinary text-box colours.
      HWND child = reinterpret_cast<HWND>(lParam);
      // A longer class name is cut to seven characters, which still cannot equal "Edit".
      wchar_t className[8] = {};
      GetClassNameW(child, className, 8);
      if (lstrcmpiW(className, L"Edit") == 0) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        if (Gdi().SetBkColor) Gdi().SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        if (Gdi().SetTextColor) Gdi().SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    }
    case kActivateFormMessage:
      // The focus may have moved to another form since the message was posted.
      if (application_.FocusedForm() == this && OnActivate) OnActivate();
      return 0;
    default:
      break;
  }
  return CallDefault(message, wParam, lParam);
}

}  // namespace toolkit
