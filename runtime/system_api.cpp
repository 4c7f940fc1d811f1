#include "runtime/system_api.h"

namespace runtime {

namespace {

TSystemApi gApi{};
bool gLoaded = false;

// LOAD_LIBRARY_SEARCH_SYSTEM32 is understood by LoadLibraryExW exactly where
// SetDefaultDllDirectories exists (Windows 8, or 7 and Vista with KB2533623).
bool RestrictDllSearchToSystemFolder() {
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return false;
  auto setDefault = reinterpret_cast<TSetDefaultDllDirectories>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  return setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadSystemLibrary(const wchar_t* name, bool searchFlagsSupported) {
  if (searchFlagsSupported) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Without the search flags the only safe form is the full path into the system folder.
  wchar_t path[MAX_PATH + 32];
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  path[length++] = L'\\';
  for (const wchar_t* p = name; *p; ++p) path[length++] = *p;
  path[length] = 0;
  return LoadLibraryW(path);
}

template <typename TFunction>
void Bind(TFunction& slot, HMODULE module, const char* name) {
  slot = module ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

}  // namespace

void LoadSystemLibraries() {
  if (gLoaded) return;
  gLoaded = true;
  const bool searchFlags = RestrictDllSearchToSystemFolder();

  HMODULE ole32 = LoadSystemLibrary(L"ole32.dll", searchFlags);
  Bind(gApi.CoInitialize, ole32, "CoInitialize");
  Bind(gApi.CoUninitialize, ole32, "CoUninitialize");
  Bind(gApi.OleInitialize, ole32, "OleInitialize");
  Bind(gApi.OleUninitialize, ole32, "OleUninitialize");
  Bind(gApi.CoCreateInstance, ole32, "CoCreateInstance");

  HMODULE comctl32 = LoadSystemLibrary(L"comctl32.dll", searchFlags);
  Bind(gApi.InitCommonControlsEx, comctl32, "InitCommonControlsEx");
  Bind(gApi.TaskDialogIndirect, comctl32, "TaskDialogIndirect");

  HMODULE shell32 = LoadSystemLibrary(L"shell32.dll", searchFlags);
  Bind(gApi.SHBrowseForFolderW, shell32, "SHBrowseForFolderW");
  Bind(gApi.SHGetPathFromIDListW, shell32, "SHGetPathFromIDListW");
  Bind(gApi.SHGetMalloc, shell32, "SHGetMalloc");
  Bind(gApi.SHGetFolderPathW, shell32, "SHGetFolderPathW");
  Bind(gApi.ShellExecuteW, shell32, "ShellExecuteW");
}

const TSystemApi& SystemApi() { return gApi; }

}  // namespace runtime
