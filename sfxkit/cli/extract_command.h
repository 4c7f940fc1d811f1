// sfxkit extract: the stub's own run below a folder of this machine.
#ifndef SFX_SFXKIT_CLI_EXTRACT_COMMAND_H_
#define SFX_SFXKIT_CLI_EXTRACT_COMMAND_H_

#include <string>

namespace sfxkit {

// dir empty: the current folder. quiet: only warnings and errors; verbose: each file named as it
// is written. Returns the exit code; throws with a sentence on a failure.
int RunExtract(const std::string& file, const std::string& dir, bool quiet, bool verbose);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_EXTRACT_COMMAND_H_
