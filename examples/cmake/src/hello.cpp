// hello.exe of the sfxkit CMake example: a window whose caption is the first line of the greeting
// that greeting.dll reads from the data folder, and whose client area shows all of it.
#include <windows.h>

#include "greeting.h"

namespace {

wchar_t greeting[2048];

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      InflateRect(&area, -16, -16);
      SetBkMode(dc, TRANSPARENT);
      DrawTextW(dc, greeting, -1, &area, DT_LEFT | DT_WORDBREAK);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  if (ReadGreeting(greeting, sizeof greeting / sizeof greeting[0]) < 0) {
    MessageBoxW(nullptr, L"data\\greeting.txt is missing beside hello.exe.", L"Hello",
                MB_ICONERROR);
    return 1;
  }
  wchar_t caption[256];
  int i = 0;
  for (; i < 255 && greeting[i] && greeting[i] != L'\r' && greeting[i] != L'\n'; ++i) {
    caption[i] = greeting[i];
  }
  caption[i] = L'\0';

  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"HelloSfxkitExample";
  if (!RegisterClassW(&windowClass)) return 1;
  HWND window = CreateWindowW(windowClass.lpszClassName, caption, WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, 480, 240, nullptr, nullptr, instance,
                              nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
