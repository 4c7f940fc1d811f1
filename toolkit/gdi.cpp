#include "toolkit/gdi.h"

namespace toolkit {

namespace {

template <typename TFunction>
void Bind(TFunction& slot, HMODULE module, const char* name) {
  slot = module ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

// Filled on first use. A plain flag rather than a function-local static: the GUI thread is the
// only caller, and a thread-safe static would bring in the threading run-time.
TGdiApi gApi{};
bool gBound = false;

}  // namespace

const TGdiApi& Gdi() {
  if (!gBound) {
    HMODULE gdi32 = GetModuleHandleW(L"gdi32.dll");
    Bind(gApi.CreateFontIndirectW, gdi32, "CreateFontIndirectW");
    Bind(gApi.DeleteObject, gdi32, "DeleteObject");
    Bind(gApi.GetDeviceCaps, gdi32, "GetDeviceCaps");
    Bind(gApi.SetBkColor, gdi32, "SetBkColor");
    Bind(gApi.SetTextColor, gdi32, "SetTextColor");
    Bind(gApi.SelectObject, gdi32, "SelectObject");
    Bind(gApi.GetTextMetricsW, gdi32, "GetTextMetricsW");
    Bind(gApi.SetBkMode, gdi32, "SetBkMode");
    Bind(gApi.IntersectClipRect, gdi32, "IntersectClipRect");
    Bind(gApi.SaveDC, gdi32, "SaveDC");
    Bind(gApi.RestoreDC, gdi32, "RestoreDC");
    gBound = true;
  }
  return gApi;
}

}  // namespace toolkit
