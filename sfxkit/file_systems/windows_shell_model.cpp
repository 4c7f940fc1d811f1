#include "sfxkit/file_systems/windows_shell_model.h"

namespace sfxkit {

std::string TWindowsShellModel::GetSpecialFolderPath(int csidl) {
  if (csidl == payload::kCsidlDesktop) return kTypicalDesktopDir;
  if (csidl == payload::kCsidlPrograms) return kTypicalProgramsDir;
  return {};
}

bool TWindowsShellModel::CreateShellLink(const payload::TShellLink& link) {
  links_.push_back(link);
  if (volume_.NamesDevice(link.linkFilePath)) openedDevices_.push_back(link.linkFilePath);
  return true;
}

bool TWindowsShellModel::ShellOpen(const std::string& file, const std::string&) {
  openedFiles_.push_back(file);
  return true;
}

}  // namespace sfxkit
