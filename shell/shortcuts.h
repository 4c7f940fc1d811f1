// Shell-link shortcuts to the extracted program on the user's desktop and start menu.
#ifndef SFX_SHELL_SHORTCUTS_H_
#define SFX_SHELL_SHORTCUTS_H_

#include <cstdint>
#include <string>

#include "payload/run_host.h"
#include "runtime/system_api.h"

namespace shell {

inline constexpr int32_t kOptDesktopShortcut = 1;
inline constexpr int32_t kOptStartMenuShortcut = 2;

inline constexpr const char* kDesktopShortcutLine = "已创建桌面快捷方式";
inline constexpr const char* kStartMenuShortcutLine = "已创建开始菜单快捷方式";
// Followed directly by the link file path.
inline constexpr const char* kDesktopShortcutWarning = "警告：无法创建桌面快捷方式 ";
inline constexpr const char* kStartMenuShortcutWarning = "警告：无法创建开始菜单快捷方式 ";

// The file-system path of the current user's special folder csidl (CSIDL_DESKTOP,
// CSIDL_PROGRAMS, ...) with one "\" appended, or "" when the shell cannot give it (S_FALSE, for a
// folder that does not exist, included). Never throws but std::bad_alloc.
std::string GetSpecialFolderPath(int csidl);
std::string GetSpecialFolderPath(int csidl, const runtime::TSystemApi& api);

// Writes one ".lnk" file at linkFilePath through a new shell link object: target targetPath,
// description description, working directory the directory part of targetPath. Returns false
// when setting the target path or saving the file failed (a missing folder, a read-only place),
// and without saving anything when linkFilePath or targetPath holds a NUL, which the shell would
// cut them short at; those are not errors. Throws EOleSysError (message the system's text for the
// HRESULT, error code the HRESULT, help context 0) when the object cannot be created, for example
// with COM not initialised on the thread, and EInvalidCast when it lacks IShellLinkW or
// IPersistFile. Every interface reference it obtains is released on every way out.
bool CreateShellLink(const std::string& linkFilePath, const std::string& targetPath,
                     const std::string& description);
bool CreateShellLink(const std::string& linkFilePath, const std::string& targetPath,
                     const std::string& description, const runtime::TSystemApi& api);

// The two routines through which the shortcut step reaches the platform.
class TShortcutRoutines {
 public:
  virtual ~TShortcutRoutines() = default;
  virtual std::string GetSpecialFolderPath(int csidl) = 0;
  virtual bool CreateShellLink(const std::string& linkFilePath, const std::string& targetPath,
                               const std::string& description) = 0;
};

// The routines above, on the real shell.
class TSystemShortcutRoutines : public TShortcutRoutines {
 public:
  std::string GetSpecialFolderPath(int csidl) override;
  bool CreateShellLink(const std::string& linkFilePath, const std::string& targetPath,
                       const std::string& description) override;
};

// Makes the desktop shortcut (options bit 1) and then the start-menu shortcut (bit 2) to
// targetDir + runTarget, named shortcutName or, when that is empty, the file name of runTarget.
// Does nothing when options is 0 or runTarget is empty. Appends one line per shortcut: the
// success line, or the warning line with the link file path when the link could not be written.
// A shortcutName that would reach out of the special folder, or a runTarget that the entry-name
// rule refuses, makes no link at all: each shortcut asked for gets its warning line.
// The exceptions of CreateShellLink pass through and end the step at once.
void CreateShortcuts(payload::TWindowServices& window, const std::string& targetDir,
                     const std::string& runTarget, const std::string& shortcutName,
                     int32_t options);
void CreateShortcuts(payload::TWindowServices& window, const std::string& targetDir,
                     const std::string& runTarget, const std::string& shortcutName, int32_t options,
                     TShortcutRoutines& routines);

}  // namespace shell

#endif  // SFX_SHELL_SHORTCUTS_H_
