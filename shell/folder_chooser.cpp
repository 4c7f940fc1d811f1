#include "shell/folder_chooser.h"

#include <windows.h>

#include <shlobj.h>

#include <cstring>

#include "runtime/com_ptr.h"
#include "runtime/path.h"
#include "runtime/utf.h"

namespace shell {
namespace {

// Frees the item identifier list that SHBrowseForFolderW returned, through the shell's allocator,
// on every way out. When the allocator cannot be had the list stays allocated: there is no other
// way to free it.
class TItemListOwner {
 public:
  TItemListOwner(PIDLIST_ABSOLUTE list, const runtime::TSystemApi& api) : list_(list), api_(api) {}
  ~TItemListOwner() {
    if (!list_ || !api_.SHGetMalloc) return;
    runtime::TComPtr<IMalloc> allocator;
    if (api_.SHGetMalloc(allocator.Put()) >= 0 && allocator) allocator->Free(list_);
  }
  TItemListOwner(const TItemListOwner&) = delete;
  TItemListOwner& operator=(const TItemListOwner&) = delete;

  PIDLIST_ABSOLUTE Get() const { return list_; }

 private:
  PIDLIST_ABSOLUTE list_;
  const runtime::TSystemApi& api_;
};

std::string BrowseForFolder(HWND owner, const runtime::TSystemApi& api) {
  if (!api.SHBrowseForFolderW) return {};
  std::wstring title = runtime::ToWide(kChooseFolderTitle);
  BROWSEINFOW info;
  std::memset(&info, 0, sizeof info);
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;

  TItemListOwner list(api.SHBrowseForFolderW(&info), api);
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
