// sfxkit verify: the stub's own run over a model of Windows, and the problems it would meet.
#ifndef SFX_SFXKIT_CLI_VERIFY_COMMAND_H_
#define SFX_SFXKIT_CLI_VERIFY_COMMAND_H_

#include <string>

namespace sfxkit {

// quiet: only the problems and the errors; verbose: each entry named as the run writes it.
// Returns the exit code: kExitFailure when problems were found.
int RunVerify(const std::string& file, bool quiet, bool verbose);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_VERIFY_COMMAND_H_
