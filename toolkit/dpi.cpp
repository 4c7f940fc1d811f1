#include "toolkit/dpi.h"

#include <windows.h>

#include "toolkit/gdi.h"

namespace toolkit {

int SystemDpi() {
  // GetDpiForSystem exists from Windows 10 1607 on; older systems report the same value as the
  // screen's LOGPIXELSY.
  using TGetDpiForSystem = UINT(WINAPI*)();
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto getDpi = reinterpret_cast<TGetDpiForSystem>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
  int dpi = getDpi ? static_cast<int>(getDpi()) : 0;
  if (dpi <= 0 && Gdi().GetDeviceCaps) {
    TUniqueScreenDc screen(GetDC(nullptr));
    if (screen) dpi = Gdi().GetDeviceCaps(screen.Get(), LOGPIXELSY);
  }
  return dpi > 0 ? dpi : kDesignDpi;
}

int ScaleForDpi(int value, int dpi) { return MulDiv(value, dpi, kDesignDpi); }

}  // namespace toolkit
