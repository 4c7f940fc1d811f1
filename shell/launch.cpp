#include "shell/launch.h"

#include <windows.h>

#include <shellapi.h>

#include "runtime/utf.h"

namespace shell {

bool ShellOpen(const std::string& file, const std::string& directory,
               const runtime::TSystemApi& api) {
  if (!api.ShellExecuteW) return false;
  std::wstring wideFile = runtime::ToWide(file);
  std::wstring wideDirectory = runtime::ToWide(directory);
  // ShellExecuteW's result is a pseudo-handle: values up to 32 are its error codes.
  INT_PTR result = reinterpret_cast<INT_PTR>(api.ShellExecuteW(
      nullptr, L"open", wideFile.c_str(), nullptr, wideDirectory.c_str(), SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace shell
