#include "shell/shortcuts.h"

#include <windows.h>

#include <objidl.h>
#include <shlobj.h>

#include "payload/entry_name.h"
#include "runtime/com_ptr.h"
#include "runtime/exceptions.h"
#include "runtime/os_error.h"
#include "runtime/path.h"
#include "runtime/utf.h"

namespace shell {
namespace {

struct TShortcutKind {
  int32_t optionBit;
  int csidl;
  const char* successLine;
  const char* warningLine;
};

// In this order: the desktop shortcut always comes first.
constexpr TShortcutKind kShortcutKinds[] = {
    {kOptDesktopShortcut, CSIDL_DESKTOP, kDesktopShortcutLine, kDesktopShortcutWarning},
    {kOptStartMenuShortcut, CSIDL_PROGRAMS, kStartMenuShortcutLine, kStartMenuShortcutWarning},
};

[[noreturn]] void ThrowInvalidCast() { throw runtime::EInvalidCast(runtime::kInvalidCastText); }

}  // namespace

std::string GetSpecialFolderPath(int csidl, const runtime::TSystemApi& api) {
  if (!api.SHGetFolderPathW) return {};
  std::wstring buffer(MAX_PATH + 1, L'\0');
  if (api.SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer.data()) != S_OK) {
    return {};
  }
  buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
  return runtime::FromWide(buffer) + '\\';
}

std::string GetSpecialFolderPath(int csidl) {
  return GetSpecialFolderPath(csidl, runtime::SystemApi());
}

bool CreateShellLink(const std::string& linkFilePath, const std::string& targetPath,
                     const std::string& description, const runtime::TSystemApi& api) {
  runtime::TComPtr<IUnknown> object;
  HRESULT hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  if (api.CoCreateInstance) {
    hr = api.CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, object.PutVoid());
  }
  if (hr < 0) {
    throw runtime::EOleSysError(runtime::SystemErrorText(static_cast<uint32_t>(hr)), hr, 0);
  }
  if (!object) ThrowInvalidCast();

  runtime::TComPtr<IShellLinkW> link;
  if (object->QueryInterface(IID_IShellLinkW, link.PutVoid()) != S_OK || !link) {
    ThrowInvalidCast();
  }
  // The shell takes these strings up to their first NUL: such a link would point, or be saved,
  // somewhere else than asked.
  if (targetPath.find('\0') != std::string::npos || linkFilePath.find('\0') != std::string::npos) {
    return false;
  }
  std::wstring wideTarget = runtime::ToWide(targetPath);
  std::wstring wideDescription = runtime::ToWide(description);
  std::wstring wideDirectory = runtime::ToWide(runtime::ExtractFilePath(targetPath));
  // S_FALSE (a target that does not exist yet) still sets the path; only a failure code means the
  // link would point nowhere.
  bool written = SUCCEEDED(link->SetPath(wideTarget.c_str()));
  link->SetDescription(wideDescription.c_str());
  link->SetWorkingDirectory(wideDirectory.c_str());

  runtime::TComPtr<IPersistFile> file;
  if (link->QueryInterface(IID_IPersistFile, file.PutVoid()) != S_OK || !file) {
    ThrowInvalidCast();
  }
  std::wstring wideLinkFilePath = runtime::ToWide(linkFilePath);
  if (FAILED(file->Save(wideLinkFilePath.c_str(), TRUE))) written = false;
  return written;
}

bool CreateShellLink(const std::string& linkFilePath, const std::string& targetPath,
                     const std::string& description) {
  return CreateShellLink(linkFilePath, targetPath, description, runtime::SystemApi());
}

std::string TSystemShortcutRoutines::GetSpecialFolderPath(int csidl) {
  return shell::GetSpecialFolderPath(csidl);
}

bool TSystemShortcutRoutines::CreateShellLink(const std::string& linkFilePath,
                                              const std::string& targetPath,
                                              const std::string& description) {
  return shell::CreateShellLink(linkFilePath, targetPath, description);
}

void CreateShortcuts(payload::TWindowServices& window, const std::string& targetDir,
                     const std::string& runTarget, const std::string& shortcutName, int32_t options,
                     TShortcutRoutines& routines) {
  if (options == 0 || runTarget.empty()) return;
  const std::string runTargetPath = targetDir + runTarget;
  const std::string linkName =
      shortcutName.empty() ? runtime::ExtractFileName(runTarget) : shortcutName;
  // Nothing outside the special folder is written, and nothing outside targetDir linked.
  const bool refused =
      payload::IsShortcutNameRefused(shortcutName) || payload::IsRunTargetRefused(runTarget);
  for (const TShortcutKind& kind : kShortcutKinds) {
    if ((options & kind.optionBit) == 0) continue;
    std::string linkFilePath = routines.GetSpecialFolderPath(kind.csidl) + linkName + ".lnk";
    if (!refused && routines.CreateShellLink(linkFilePath, runTargetPath, linkName)) {
      window.AppendLogLine(kind.successLine);
    } else {
      window.AppendLogLine(kind.warningLine + linkFilePath);
    }
  }
}

void CreateShortcuts(payload::TWindowServices& window, const std::string& targetDir,
                     const std::string& runTarget, const std::string& shortcutName,
                     int32_t options) {
  TSystemShortcutRoutines routines;
  CreateShortcuts(window, targetDir, runTarget, shortcutName, options, routines);
}

}  // namespace shell
