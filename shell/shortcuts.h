// The Windows side of the shortcut step (payload/shell_steps.h decides which links are made): the
// current user's special folders and the writing of one shell link file.
#ifndef SFX_SHELL_SHORTCUTS_H_
#define SFX_SHELL_SHORTCUTS_H_

#include <string>

#include "payload/shell_steps.h"
#include "runtime/system_api.h"

namespace shell {

// The file-system path of the current user's special folder csidl (CSIDL_DESKTOP,
// CSIDL_PROGRAMS, ...) with one "\" appended, or "" when the shell cannot give it (S_FALSE, for a
// folder that does not exist, included). Never throws but std::bad_alloc.
std::string GetSpecialFolderPath(int csidl);
std::string GetSpecialFolderPath(int csidl, const runtime::TSystemApi& api);

// Writes one ".lnk" file at link.linkFilePath through a new shell link object, with link's
// target, description and working directory. Returns false when setting the target path or
// saving the file failed (a missing folder, a read-only place), and without saving anything when
// the link file path or the target holds a NUL, which the shell would cut them short at; those are
// not errors. Throws EOleSysError (message the system's text for the
// HRESULT, error code the HRESULT, help context 0) when the object cannot be created, for example
// with COM not initialised on the thread, and EInvalidCast when it lacks IShellLinkW or
// IPersistFile. Every interface reference it obtains is released on every way out.
bool CreateShellLink(const payload::TShellLink& link, const runtime::TSystemApi& api);
// The same for the link at linkFilePath to targetPath, working in the target's directory
// (payload::LinkWorkingDirectory).
bool CreateShellLink(const std::string& linkFilePath, const std::string& targetPath,
                     const std::string& description);
bool CreateShellLink(const std::string& linkFilePath, const std::string& targetPath,
                     const std::string& description, const runtime::TSystemApi& api);

}  // namespace shell

#endif  // SFX_SHELL_SHORTCUTS_H_
