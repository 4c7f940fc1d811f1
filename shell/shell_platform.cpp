/*
 * Forwards the payload's platform calls to this namespace's free functions with the stored api;
 * the file check goes to runtime::SystemFileSystem() instead.
 */
#include "shell/shell_platform.h"

#include "runtime/file_system.h"
#include "shell/launch.h"
#include "shell/shortcuts.h"

namespace shell {

std::string TSystemShellPlatform::GetSpecialFolderPath(int csidl) {
  // Without shell:: the name would find this member, not the free function.
  return shell::GetSpecialFolderPath(csidl, api_);
}

bool TSystemShellPlatform::CreateShellLink(const payload::TShellLink& link) {
  return shell::CreateShellLink(link, api_);
}

bool TSystemShellPlatform::FileExists(const std::string& path) {
  return runtime::SystemFileSystem().FileExists(path);
}

bool TSystemShellPlatform::ShellOpen(const std::string& file, const std::string& directory) {
  return shell::ShellOpen(file, directory, api_);
}

}  // namespace shell
