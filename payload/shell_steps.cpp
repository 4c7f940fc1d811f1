#include "payload/shell_steps.h"

#include "payload/entry_name.h"
#include "payload/payload_format.h"
#include "runtime/path.h"
#include "runtime/utf.h"
#include "runtime/windows_names.h"

namespace payload {
namespace {

struct TShortcutKind {
  int32_t option;
  int csidl;
  const char* successLine;
  const char* warningLine;
};

// In this order: the desktop shortcut always comes first.
constexpr TShortcutKind kShortcutKinds[] = {
    {OPT_DESKTOP_SHORTCUT, kCsidlDesktop, kDesktopShortcutLine, kDesktopShortcutWarning},
    {OPT_STARTMENU_SHORTCUT, kCsidlPrograms, kStartMenuShortcutLine, kStartMenuShortcutWarning},
};

}  // namespace

void CreateShortcuts(TWindowServices& window, TShellPlatform& platform, TRunObserver& observer,
                     const std::string& targetDir, const std::string& runTarget,
                     const std::string& shortcutName, int32_t options) {
  if (options == 0 || runTarget.empty()) return;
  // Both links have the same target and name; only their folder differs.
  TShortcutOutcome outcome;
  TShellLink& link = outcome.link;
  link.targetPath = targetDir + runTarget;
  link.description = shortcutName.empty() ? runtime::ExtractFileName(runTarget) : shortcutName;
  link.workingDirectory = LinkWorkingDirectory(link.targetPath);
  // Nothing is written but a link file of that name right in the special folder (no device, no
  // other folder), and nothing outside targetDir is linked.
  TShortcutResult refusal = TShortcutResult::kMade;
  // A program path that ends in a separator names no file, and its link is the bare ".lnk" as
  // it always was.
  const TNameRefusal nameRefusal =
      link.description.empty() ? TNameRefusal::kNone : WhyShortcutNameRefused(link.description);
  if (nameRefusal != TNameRefusal::kNone) {
    refusal = TShortcutResult::kNameRefused;
  } else if (IsRunTargetRefused(runTarget)) {
    refusal = TShortcutResult::kRunTargetRefused;
  }
  std::string& linkFilePath = link.linkFilePath;
  for (const TShortcutKind& kind : kShortcutKinds) {
    if ((options & kind.option) == 0) continue;
    outcome.option = kind.option;
    outcome.result = refusal;
    outcome.nameRefusal = nameRefusal;
    linkFilePath = platform.GetSpecialFolderPath(kind.csidl);
    linkFilePath += link.description;
    linkFilePath += ".lnk";
    if (refusal == TShortcutResult::kMade &&
        runtime::Utf16Length(linkFilePath) > runtime::kMaxFilePath) {
      outcome.result = TShortcutResult::kNameRefused;
      outcome.nameRefusal = TNameRefusal::kTooLong;
    }
    if (outcome.result == TShortcutResult::kMade && !platform.CreateShellLink(link)) {
      outcome.result = TShortcutResult::kNotWritten;
    }
    window.AppendLogLine(outcome.result == TShortcutResult::kMade
                             ? std::string(kind.successLine)
                             : kind.warningLine + linkFilePath);
    observer.ShortcutEnded(outcome);
  }
}

void LaunchRunTarget(TWindowServices& window, TShellPlatform& platform, TRunObserver& observer,
                     const std::string& targetDir, const std::string& runTarget) {
  if (runTarget.empty()) return;
  TLaunchOutcome outcome{TLaunchResult::kStarted, targetDir + runTarget};
  const std::string& path = outcome.runTargetPath;
  if (IsRunTargetRefused(runTarget)) {
    outcome.result = TLaunchResult::kRefused;
  } else if (!platform.FileExists(path)) {
    outcome.result = TLaunchResult::kMissing;
  } else {
    window.AppendLogLine(kRunningLine + path);
    if (!platform.ShellOpen(path, targetDir)) outcome.result = TLaunchResult::kNotStarted;
  }
  if (outcome.result == TLaunchResult::kMissing) {
    window.AppendLogLine(kProgramMissingWarning + path);
  } else if (outcome.result != TLaunchResult::kStarted) {
    window.AppendLogLine(kProgramNotStartedWarning + path);
  }
  observer.LaunchEnded(outcome);
}

}  // namespace payload
