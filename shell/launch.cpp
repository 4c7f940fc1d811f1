#include "shell/launch.h"

#include <windows.h>

#include <shellapi.h>

#include "payload/entry_name.h"
#include "runtime/file_system.h"
#include "runtime/utf.h"

namespace shell {

void LaunchRunTarget(payload::TWindowServices& window, const std::string& targetDir,
                     const std::string& runTarget, const runtime::TSystemApi& api) {
  if (runTarget.empty()) return;
  const std::string runTargetPath = targetDir + runTarget;
  if (payload::IsRunTargetRefused(runTarget)) {
    window.AppendLogLine(kProgramNotStartedWarning + runTargetPath);
    return;
  }
  if (!runtime::SystemFileSystem().FileExists(runTargetPath)) {
    window.AppendLogLine(kProgramMissingWarning + runTargetPath);
    return;
  }
  window.AppendLogLine(kRunningLine + runTargetPath);
  std::wstring file = runtime::ToWide(runTargetPath);
  std::wstring directory = runtime::ToWide(targetDir);
  // ShellExecuteW's result is a pseudo-handle: values up to 32 are its error codes.
  INT_PTR result = 0;
  if (api.ShellExecuteW) {
    result = reinterpret_cast<INT_PTR>(api.ShellExecuteW(nullptr, L"open", file.c_str(), nullptr,
                                                         directory.c_str(), SW_SHOWNORMAL));
  }
  if (result <= 32) window.AppendLogLine(kProgramNotStartedWarning + runTargetPath);
}

void LaunchRunTarget(payload::TWindowServices& window, const std::string& targetDir,
                     const std::string& runTarget) {
  LaunchRunTarget(window, targetDir, runTarget, runtime::SystemApi());
}

}  // namespace shell
