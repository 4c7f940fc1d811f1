// The shortcut and launch steps' platform on Windows: the shell's special folders and link
// objects, the file system and ShellExecuteW, all reached through a runtime::TSystemApi.
#ifndef SFX_SHELL_SHELL_PLATFORM_H_
#define SFX_SHELL_SHELL_PLATFORM_H_

#include <string>

#include "payload/shell_steps.h"
#include "runtime/system_api.h"

namespace shell {

// api must outlive the object; a test may hand in one with stand-ins.
class TSystemShellPlatform : public payload::TShellPlatform {
 public:
  explicit TSystemShellPlatform(const runtime::TSystemApi& api = runtime::SystemApi())
      : api_(api) {}

  std::string GetSpecialFolderPath(int csidl) override;
  bool CreateShellLink(const payload::TShellLink& link) override;
  bool FileExists(const std::string& path) override;
  bool ShellOpen(const std::string& file, const std::string& directory) override;

 private:
  const runtime::TSystemApi& api_;
};

}  // namespace shell

#endif  // SFX_SHELL_SHELL_PLATFORM_H_
