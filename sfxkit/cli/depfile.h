// pack --depfile: a make-style dependency file, so that a build tool (make, Ninja, CMake's
// add_custom_command DEPFILE) makes the output again exactly when one of its inputs changed.
#ifndef SFX_SFXKIT_CLI_DEPFILE_H_
#define SFX_SFXKIT_CLI_DEPFILE_H_

#include <filesystem>
#include <string>
#include <vector>

namespace sfxkit {

struct TDepfile {
  std::string text;
  // Paths that hold a character some build tool reads differently or not at all (";" ends a make
  // rule, Ninja takes "'" as a separator, CMake's reading drops the "$$" and "\#" escapes). An
  // input among them is replaced in text by a path that never exists, and so is added when the
  // output is among them, so that the output is made again on every build rather than missed
  // when that input changes.
  std::vector<std::filesystem::path> untracked;
  char firstUntrackedCharacter = 0;  // the character that kept untracked[0] out
};

// "OUTPUT: INPUT..." and an empty rule "INPUT:" for each input: OUTPUT as given, every input
// absolute, spaces escaped. The inputs are the packed
// files, the folders that were read (a folder's time changes when an entry is added, removed or
// renamed) and the files that shaped the stub (icon, --stub).
TDepfile MakeDepfile(const std::filesystem::path& output,
                     const std::vector<std::filesystem::path>& inputs,
                     const std::filesystem::path& depfile);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_DEPFILE_H_
