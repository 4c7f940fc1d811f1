// The steps after the entries, as decisions: which shortcuts a run makes (their link files,
// targets, descriptions and working folders), which it refuses and why, whether it starts the
// program, and the line it logs for each outcome.
//
// Only the platform calls are behind TShellPlatform: the stub runs these steps on the Windows
// shell (shell/shell_platform.h) and `sfxkit verify` over its model of Windows, so the two cannot
// disagree about a shortcut or a launch.
#ifndef SFX_PAYLOAD_SHELL_STEPS_H_
#define SFX_PAYLOAD_SHELL_STEPS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "payload/entry_name.h"
#include "payload/run_host.h"
#include "runtime/path.h"

namespace payload {

inline constexpr const char* kDesktopShortcutLine = "已创建桌面快捷方式";
inline constexpr const char* kStartMenuShortcutLine = "已创建开始菜单快捷方式";
// Followed directly by the link file path.
inline constexpr const char* kDesktopShortcutWarning = "警告：无法创建桌面快捷方式 ";
inline constexpr const char* kStartMenuShortcutWarning = "警告：无法创建开始菜单快捷方式 ";
// Followed directly by the program's path.
inline constexpr const char* kRunningLine = "正在运行: ";
inline constexpr const char* kProgramMissingWarning = "警告：找不到要运行的程序 ";
inline constexpr const char* kProgramNotStartedWarning = "警告：无法运行程序 ";

// The shell's numbers (CSIDL) of the current user's desktop and start-menu programs folders.
inline constexpr int kCsidlDesktop = 0x0000;
inline constexpr int kCsidlPrograms = 0x0002;

// One shell link file.
struct TShellLink {
  std::string linkFilePath;
  std::string targetPath;
  std::string description;
  std::string workingDirectory;
};

// A link's working directory: the directory part of its target path (up to and including its last
// "\", "/" or ":").
inline std::string LinkWorkingDirectory(std::string_view targetPath) {
  return runtime::ExtractFilePath(targetPath);
}

// The platform calls of the shortcut and launch steps.
class TShellPlatform {
 public:
  // The file-system path of the current user's special folder csidl with one "\" appended, or ""
  // when it cannot be had. Throws nothing but std::bad_alloc.
  virtual std::string GetSpecialFolderPath(int csidl) = 0;
  // Writes one link file; false when it could not be written, which is no error. May throw the
  // platform's error for a link object that cannot be made (EOleSysError, EInvalidCast).
  virtual bool CreateShellLink(const TShellLink& link) = 0;
  // True when a file that is not a directory exists at path; a link is judged by its target.
  virtual bool FileExists(const std::string& path) = 0;
  // Opens file with the shell's "open" verb, no parameters and directory as its working
  // directory, without waiting for it; false when the shell reports failure. Throws nothing but
  // std::bad_alloc.
  virtual bool ShellOpen(const std::string& file, const std::string& directory) = 0;

 protected:
  ~TShellPlatform() = default;
};

enum class TShortcutResult {
  kMade,              // the link file was written
  kNotWritten,        // the platform could not write it
  kNameRefused,       // the link's name is one the shortcut rule refuses (WhyShortcutNameRefused)
  kRunTargetRefused,  // RunTarget is a name the entry rule refuses (IsRunTargetRefused)
};

struct TShortcutOutcome {
  int32_t option = 0;  // OPT_DESKTOP_SHORTCUT or OPT_STARTMENU_SHORTCUT
  TShortcutResult result = TShortcutResult::kMade;
  TNameRefusal nameRefusal = TNameRefusal::kNone;  // why, for kNameRefused
  TShellLink link;                                 // as written, or as it would have been
};

enum class TLaunchResult {
  kStarted,     // the shell opened the program
  kNotStarted,  // the shell reported failure
  kMissing,     // no file at the program's path (a directory does not count)
  kRefused,     // RunTarget is a name the entry rule refuses; nothing is looked at or started
};

struct TLaunchOutcome {
  TLaunchResult result = TLaunchResult::kStarted;
  std::string runTargetPath;  // TargetDir followed by RunTarget, as stored; started in TargetDir
};

// Makes the desktop shortcut (OPT_DESKTOP_SHORTCUT) and then the start-menu shortcut
// (OPT_STARTMENU_SHORTCUT) to targetDir + runTarget, named shortcutName or, when that is empty,
// the file name of runTarget, with that name as description. Does nothing when options is 0 or
// runTarget is empty. For each shortcut asked for, logs one line (the success line, or the
// warning line with the link file path) and then tells the observer its outcome. A name the
// shortcut rule refuses (WhyShortcutNameRefused: a device, a character Windows allows in no name,
// one that would reach out of the special folder, ...), a link file path longer than
// runtime::kMaxFilePath, or a runTarget that the entry-name rule refuses, makes no link: the
// shortcut gets its warning line. The exceptions of platform.CreateShellLink pass through and
// end the step at once.
void CreateShortcuts(TWindowServices& window, TShellPlatform& platform, TRunObserver& observer,
                     const std::string& targetDir, const std::string& runTarget,
                     const std::string& shortcutName, int32_t options);

// Opens targetDir + runTarget with targetDir as its working directory. Does nothing when
// runTarget is empty. A runTarget that the entry-name rule refuses (one that climbs out of
// targetDir, say) is never started: only the not-started warning is logged. Otherwise, when no
// file is at that path, logs the missing warning and starts nothing; else logs the running line
// before the shell is called, and the not-started warning after it when the shell reports
// failure. Then tells the observer the outcome. Never shows a message box; throws nothing but
// std::bad_alloc.
void LaunchRunTarget(TWindowServices& window, TShellPlatform& platform, TRunObserver& observer,
                     const std::string& targetDir, const std::string& runTarget);

// A host without a window whose shortcut and launch steps are the ones above over platform, which
// must outlive it: for hosts that check what the stub would do (verify over the model of Windows,
// the fuzzer).
class TWindowlessShellHost : public TWindowlessHost {
 public:
  explicit TWindowlessShellHost(TShellPlatform& platform) : platform_(platform) {}

  void CreateShortcuts(const std::string& targetDir, const std::string& runTarget,
                       const std::string& shortcutName, int32_t options) override {
    payload::CreateShortcuts(*this, platform_, *this, targetDir, runTarget, shortcutName, options);
  }
  void LaunchRunTarget(const std::string& targetDir, const std::string& runTarget) override {
    payload::LaunchRunTarget(*this, platform_, *this, targetDir, runTarget);
  }

 private:
  TShellPlatform& platform_;
};

}  // namespace payload

#endif  // SFX_PAYLOAD_SHELL_STEPS_H_
