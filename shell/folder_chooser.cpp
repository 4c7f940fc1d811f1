#include "shell/folder_chooser.h"

#include <windows.h>

#include <shlobj.h>

#include <cstring>

#include "runtime/com_ptr.h"
#include "runtime/path.h"
#include "runtime/unique_handle.h"
#include "runtime/utf.h"

namespace shell {
namespace {

// An item identifier list that SHBrowseForFolderW returned, freed through the shell's allocator
// of the api it came from. When the allocator cannot be had the list stays allocated: there is no
// other way to free it.
struct TShellItemListPolicy {
  using TValue = PIDLIST_ABSOLUTE;
  const runtime::TSystemApi* api = nullptr;

  static TValue Invalid() noexcept { return nullptr; }
  void Close(TValue list) const noexcept {
    if (!api || !api->SHGetMalloc) return;
    runtime::TComPtr<IMalloc> allocator;
    if (api->SHGetMalloc(allocator.Put()) >= 0 && allocator) allocator->Free(list);
  }
};
using TUniqueShellItemList = runtime::TUniqueAny<TShellItemListPolicy>;

std::string BrowseForFolder(HWND owner, const runtime::TSystemApi& api) {
  if (!api.SHBrowseForFolderW) return {};
  std::wstring title = runtime::ToWide(kChooseFolderTitle);
  BROWSEINFOW info;
  std::memset(&info, 0, sizeof info);
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;

  TUniqueShellItemList list(api.SHBrowseForFolderW(&info), TShellItemListPolicy{&api});
  if (!list.Get() || !api.SHGetPathFromIDListW) return {};
  std::wstring buffer(MAX_PATH + 1, L'\0');
  if (!api.SHGetPathFromIDListW(list.Get(), buffer.data())) return {};
  buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
  return runtime::IncludeTrailingDelimiter(runtime::FromWide(buffer));
}

}  // namespace

std::string ChooseTargetDir(HWND owner, payload::TWindowServices& window,
                            const runtime::TSystemApi& api) {
  std::string dir = BrowseForFolder(owner, api);
  if (dir.empty()) window.AppendLogLine(kCancelLine);
  return dir;
}

std::string ChooseTargetDir(HWND owner, payload::TWindowServices& window) {
  return ChooseTargetDir(owner, window, runtime::SystemApi());
}

}  // namespace shell
