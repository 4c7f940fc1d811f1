/*
 * Asks the shell for folder paths and writes link files, converting between the program's strings
 * and the shell's wide ones. The shorter overloads fill in the system's api or the target's
 * directory and end in the ones that do the work. A link is made in a fixed order: create the
 * object, get its link interface, set the fields, save through its file interface. A missing
 * object or interface throws, while a failed target path or save returns false.
 */
#include "shell/shortcuts.h"

#include <windows.h>

#include <objidl.h>
#include <shlobj.h>

#include "runtime/com_ptr.h"
#include "runtime/exceptions.h"
#include "runtime/os_error.h"
#include "runtime/utf.h"

namespace shell {
namespace {

// csidl reaches the shell unconverted, so the payload's constants must equal the shell's; a
// mismatch stops the build.
static_assert(payload::kCsidlDesktop == CSIDL_DESKTOP && payload::kCsidlPrograms == CSIDL_PROGRAMS);

[[noreturn]] void ThrowInvalidCast() { throw runtime::EInvalidCast(runtime::kInvalidCastText); }

}  // namespace

std::string GetSpecialFolderPath(int csidl, const runtime::TSystemApi& api) {
  if (!api.SHGetFolderPathW) return {};
  std::wstring buffer(MAX_PATH + 1, L'\0');
  if (api.SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer.data()) != S_OK) {
    return {};
  }
  // Cuts the 261-character buffer at its first NUL; otherwise the padding would be converted too
  // and the backslash would land behind it.
  buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
  return runtime::FromWide(buffer) + '\\';
}

std::string GetSpecialFolderPath(int csidl) {
  return GetSpecialFolderPath(csidl, runtime::SystemApi());
}

bool CreateShellLink(const payload::TShellLink& link, const runtime::TSystemApi& api) {
  runtime::TComPtr<IUnknown> object;
  // Stands when api has no CoCreateInstance, so a null pointer takes the same throw as a failed
  // call.
  HRESULT hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  if (api.CoCreateInstance) {
    hr = api.CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, object.PutVoid());
  }
  if (hr < 0) {
    throw runtime::EOleSysError(runtime::SystemErrorText(static_cast<uint32_t>(hr)), hr, 0);
  }
  if (!object) ThrowInvalidCast();

  runtime::TComPtr<IShellLinkW> shellLink;
  if (object->QueryInterface(IID_IShellLinkW, shellLink.PutVoid()) != S_OK || !shellLink) {
    ThrowInvalidCast();
  }
  // The shell takes these strings up to their first NUL: such a link would point, or be saved,
  // somewhere else than asked.
  if (link.targetPath.find('\0') != std::string::npos ||
      link.linkFilePath.find('\0') != std::string::npos) {
    return false;
  }
  std::wstring wideTarget = runtime::ToWide(link.targetPath);
  std::wstring wideDescription = runtime::ToWide(link.description);
  std::wstring wideDirectory = runtime::ToWide(link.workingDirectory);
  // S_FALSE (a target that does not exist yet) still sets the path; only a failure code means the
  // link would point nowhere.
  bool written = SUCCEEDED(shellLink->SetPath(wideTarget.c_str()));
  // These two results are dropped: a link lacking its description or directory still counts as
  // written.
  shellLink->SetDescription(wideDescription.c_str());
  shellLink->SetWorkingDirectory(wideDirectory.c_str());

  runtime::TComPtr<IPersistFile> file;
  if (shellLink->QueryInterface(IID_IPersistFile, file.PutVoid()) != S_OK || !file) {
    ThrowInvalidCast();
  }
  std::wstring wideLinkFilePath = runtime::ToWide(link.linkFilePath);
  // Runs even after SetPath failed, so a false result can still leave a file behind.
  if (FAILED(file->Save(wideLinkFilePath.c_str(), TRUE))) written = false;
  return written;
}

bool CreateShellLink(const std::string& linkFilePath, const std::string& targetPath,
                     const std::string& description, const runtime::TSystemApi& api) {
  return CreateShellLink(
      {linkFilePath, targetPath, description, payload::LinkWorkingDirectory(targetPath)}, api);
}

bool CreateShellLink(const std::string& linkFilePath, const std::string& targetPath,
                     const std::string& description) {
  return CreateShellLink(linkFilePath, targetPath, description, runtime::SystemApi());
}

}  // namespace shell
