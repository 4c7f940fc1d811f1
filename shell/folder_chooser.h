// The folder-browse dialog that settles the target directory when the payload presets none.
#ifndef SFX_SHELL_FOLDER_CHOOSER_H_
#define SFX_SHELL_FOLDER_CHOOSER_H_

#include <windows.h>

#include <string>

#include "payload/run_host.h"
#include "runtime/system_api.h"

namespace shell {

inline constexpr const char* kChooseFolderTitle = "请选择自解压的目标目录:";
inline constexpr const char* kCancelLine = "用户取消了解压。";

// Shows the shell's folder dialog, owned by owner, and waits for the user's choice; the
// window's messages are dispatched meanwhile. Returns the chosen folder's file-system path ending
// in "\" or "/". When there is none (cancelled, an item without a file-system path, an empty
// path) it appends the cancel line to the window's log and returns "". COM must be initialised on
// the calling thread. Throws nothing but std::bad_alloc.
std::string ChooseTargetDir(HWND owner, payload::TWindowServices& window);

// The same through api's SHBrowseForFolderW, SHGetPathFromIDListW and SHGetMalloc (a null
// pointer counts as the call failing), so that a test can stand in for the shell.
std::string ChooseTargetDir(HWND owner, payload::TWindowServices& window,
                            const runtime::TSystemApi& api);

}  // namespace shell

#endif  // SFX_SHELL_FOLDER_CHOOSER_H_
