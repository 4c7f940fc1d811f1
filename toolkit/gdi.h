// The few gdi32 functions the toolkit needs, looked up at run time so that the stub imports only
// kernel32 and user32. user32 depends on gdi32, so the module is always loaded already.
#ifndef SFX_TOOLKIT_GDI_H_
#define SFX_TOOLKIT_GDI_H_

#include <windows.h>

#include "runtime/unique_handle.h"

namespace toolkit {

struct TGdiApi {
  HFONT(WINAPI* CreateFontIndirectW)(const LOGFONTW* font);
  BOOL(WINAPI* DeleteObject)(HGDIOBJ object);
  int(WINAPI* GetDeviceCaps)(HDC dc, int index);
  COLORREF(WINAPI* SetBkColor)(HDC dc, COLORREF color);
  COLORREF(WINAPI* SetTextColor)(HDC dc, COLORREF color);
  HGDIOBJ(WINAPI* SelectObject)(HDC dc, HGDIOBJ object);
  BOOL(WINAPI* GetTextMetricsW)(HDC dc, TEXTMETRICW* metrics);
  int(WINAPI* SetBkMode)(HDC dc, int mode);
  int(WINAPI* IntersectClipRect)(HDC dc, int left, int top, int right, int bottom);
  int(WINAPI* SaveDC)(HDC dc);
  BOOL(WINAPI* RestoreDC)(HDC dc, int saved);
};

// Never fails: a function that cannot be found leaves its pointer null.
const TGdiApi& Gdi();

// A font the program created.
struct TFontPolicy {
  using TValue = HFONT;
  static TValue Invalid() noexcept { return nullptr; }
  static void Close(TValue value) noexcept {
    if (Gdi().DeleteObject) Gdi().DeleteObject(value);
  }
};
// The screen's device context (GetDC(nullptr)).
struct TScreenDcPolicy {
  using TValue = HDC;
  static TValue Invalid() noexcept { return nullptr; }
  static void Close(TValue value) noexcept { ReleaseDC(nullptr, value); }
};

using TUniqueFont = runtime::TUniqueAny<TFontPolicy>;
using TUniqueScreenDc = runtime::TUniqueAny<TScreenDcPolicy>;

}  // namespace toolkit

#endif  // SFX_TOOLKIT_GDI_H_
