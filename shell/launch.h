// The Windows side of the launch step (payload/shell_steps.h decides whether the program is
// started): handing the program to the shell.
#ifndef SFX_SHELL_LAUNCH_H_
#define SFX_SHELL_LAUNCH_H_

#include <string>

#include "runtime/system_api.h"

namespace shell {

// Opens file with the shell's "open" verb (api's ShellExecuteW: no owner window, no parameters,
// SW_SHOWNORMAL) with directory as its working directory, without waiting for it. False when the
// shell reports failure; a null ShellExecuteW counts as failing. Throws nothing but
// std::bad_alloc.
bool ShellOpen(const std::string& file, const std::string& directory,
               const runtime::TSystemApi& api);

}  // namespace shell

#endif  // SFX_SHELL_LAUNCH_H_
