// The few gdi32 functions the toolkit needs, looked up at run time so that the stub imports only
// kernel32 and user32. user32 depends on gdi32, so the module is always loaded already.
#ifndef SFX_TOOLKIT_GDI_H_
#define SFX_TOOLKIT_GDI_H_

#include <windows.h>

namespace toolkit {

struct TGdiApi {
  HFONT(WINAPI* CreateFontIndirectW)(const LOGFONTW* font);
  BOOL(WINAPI* DeleteObject)(HGDIOBJ object);
  int(WINAPI* GetDeviceCaps)(HDC dc, int index);
  COLORREF(WINAPI* SetBkColor)(HDC dc, COLORREF color);
  COLORREF(WINAPI* SetTextColor)(HDC dc, COLORREF color);
};

// Never fails: a function that cannot be found leaves its pointer null.
const TGdiApi& Gdi();

}  // namespace toolkit

#endif  // SFX_TOOLKIT_GDI_H_
