// sfxkit extract: the stub's own run below a folder of this machine.
#ifndef SFX_SFXKIT_CLI_EXTRACT_COMMAND_H_
#define SFX_SFXKIT_CLI_EXTRACT_COMMAND_H_

#include <string>

namespace sfxkit {

// dir empty: the current folder. Returns the exit code; throws with a sentence on a failure.
int RunExtract(const std::string& file, const std::string& dir);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_EXTRACT_COMMAND_H_
