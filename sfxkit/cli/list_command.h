// sfxkit list: the metadata and entries of a self-extracting file, as text or JSON.
#ifndef SFX_SFXKIT_CLI_LIST_COMMAND_H_
#define SFX_SFXKIT_CLI_LIST_COMMAND_H_

#include <string>

namespace sfxkit {

// quiet: nothing on stdout, only the warnings and errors. Returns the exit code; throws with a
// sentence when the file cannot be read as one (TUsageError for "-").
int RunList(const std::string& file, bool json, bool quiet);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_LIST_COMMAND_H_
