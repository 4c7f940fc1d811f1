// Starting the extracted program once the run has written it.
#ifndef SFX_SHELL_LAUNCH_H_
#define SFX_SHELL_LAUNCH_H_

#include <string>

#include "payload/run_host.h"
#include "runtime/system_api.h"

namespace shell {

// Followed directly by the program's path.
inline constexpr const char* kRunningLine = "正在运行: ";
inline constexpr const char* kProgramMissingWarning = "警告：找不到要运行的程序 ";
inline constexpr const char* kProgramNotStartedWarning = "警告：无法运行程序 ";

// Opens targetDir + runTarget with the shell's "open" verb, no parameters and targetDir as the
// working directory, without waiting for it. Does nothing when runTarget is empty. A runTarget
// that the entry-name rule refuses (one that climbs out of targetDir, say) is never started:
// only the not-started warning is logged. Otherwise logs the running line before the call, and
// the not-started warning after it when the shell reports failure; when no file (a directory
// does not count) is at that path, logs the missing warning and starts nothing. Never shows a
// message box; throws nothing but std::bad_alloc.
void LaunchRunTarget(payload::TWindowServices& window, const std::string& targetDir,
                     const std::string& runTarget);

// The same through api's ShellExecuteW (a null pointer counts as the call failing).
void LaunchRunTarget(payload::TWindowServices& window, const std::string& targetDir,
                     const std::string& runTarget, const runtime::TSystemApi& api);

}  // namespace shell

#endif  // SFX_SHELL_LAUNCH_H_
