/* A CBT hook for one thread of another program, set by an end-to-end test: it refuses the
 * creation of windows of one class, as the system does when it cannot make a window. One hook
 * procedure per class, so the test chooses by the name it looks up. */
#include <windows.h>

#include <wchar.h>

static LRESULT Refuse(int code, WPARAM wParam, LPARAM lParam, const wchar_t* refused) {
  if (code == HCBT_CREATEWND) {
    const wchar_t* className = ((CBT_CREATEWNDW*)lParam)->lpcs->lpszClass;
    if (!IS_INTRESOURCE(className)) {
      /* With common controls 6 the system's classes go by versioned names ("6.0...!Edit"). */
      const wchar_t* bang = wcsrchr(className, L'!');
      if (lstrcmpiW(bang ? bang + 1 : className, refused) == 0) return 1;
    }
  }
  return CallNextHookEx(NULL, code, wParam, lParam);
}

__declspec(dllexport) LRESULT CALLBACK RefuseFormWindow(int code, WPARAM wParam, LPARAM lParam) {
  return Refuse(code, wParam, lParam, L"TSfxForm");
}

__declspec(dllexport) LRESULT CALLBACK RefuseEditBox(int code, WPARAM wParam, LPARAM lParam) {
  return Refuse(code, wParam, lParam, L"EDIT");
}
