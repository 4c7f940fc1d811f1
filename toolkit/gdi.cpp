#include "toolkit/gdi.h"

namespace toolkit {

namespace {

template <typename TFunction>
void Bind(TFunction& slot, HMODULE module, const char* name) {
  slot = module ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

}  // namespace

const TGdiApi& Gdi() {
  static const TGdiApi api = [] {
    TGdiApi result{};
    HMODULE gdi32 = GetModuleHandleW(L"gdi32.dll");
    Bind(result.CreateFontIndirectW, gdi32, "CreateFontIndirectW");
    Bind(result.DeleteObject, gdi32, "DeleteObject");
    Bind(result.GetDeviceCaps, gdi32, "GetDeviceCaps");
    Bind(result.SetBkColor, gdi32, "SetBkColor");
    Bind(result.SetTextColor, gdi32, "SetTextColor");
    return result;
  }();
  return api;
}

}  // namespace toolkit
