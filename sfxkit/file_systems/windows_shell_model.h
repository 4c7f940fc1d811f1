// The shell of the model of Windows: the platform that `sfxkit verify` runs the stub's shortcut
// and launch steps (payload/shell_steps.h) over, so that it decides about them with the stub's
// own code. Special folders are a typical user's, program paths are judged by the volume model,
// and the model writes no link file and starts nothing: it keeps what it was asked to do.
#ifndef SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_SHELL_MODEL_H_
#define SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_SHELL_MODEL_H_

#include <string>
#include <vector>

#include "payload/shell_steps.h"
#include "sfxkit/file_systems/windows_volume_model.h"

namespace sfxkit {

inline constexpr const char* kTypicalDesktopDir = "C:\\Users\\User\\Desktop\\";
inline constexpr const char* kTypicalProgramsDir =
    "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\";

// volume must outlive the object.
class TWindowsShellModel : public payload::TShellPlatform {
 public:
  explicit TWindowsShellModel(TWindowsVolumeModel& volume) : volume_(volume) {}

  // The typical folders above for the desktop and the programs folder, "" for any other.
  std::string GetSpecialFolderPath(int csidl) override;
  // Every link counts as written; one whose path names a device is also kept in OpenedDevices
  // (saving it writes into the device).
  bool CreateShellLink(const payload::TShellLink& link) override;
  bool FileExists(const std::string& path) override { return volume_.FileExists(path); }
  // Every program counts as started.
  bool ShellOpen(const std::string& file, const std::string& directory) override;

  // What the steps asked for, in order.
  const std::vector<payload::TShellLink>& Links() const { return links_; }
  const std::vector<std::string>& OpenedFiles() const { return openedFiles_; }
  const std::vector<std::string>& OpenedDevices() const { return openedDevices_; }

 private:
  TWindowsVolumeModel& volume_;
  std::vector<payload::TShellLink> links_;
  std::vector<std::string> openedFiles_;
  std::vector<std::string> openedDevices_;
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_SHELL_MODEL_H_
