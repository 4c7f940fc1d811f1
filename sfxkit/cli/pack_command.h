// sfxkit pack: the checks before shipping, then the self-extracting file written to OUTPUT (or,
// with --dry-run, only what list would show for it).
#ifndef SFX_SFXKIT_CLI_PACK_COMMAND_H_
#define SFX_SFXKIT_CLI_PACK_COMMAND_H_

#include <string>
#include <vector>

#include "sfxkit/pack/zlib_pieces.h"
#include "sfxkit/pe/version_resource.h"

namespace sfxkit {

struct TPackArguments {
  std::vector<std::string> sources;
  // --under FOLDER SOURCE, in pairs: SOURCE stored below FOLDER.
  std::vector<std::string> underPairs;
  std::string output;
  // Where a make-style list of the inputs goes (sfxkit/cli/depfile.h); empty for none.
  std::string depfile;
  std::string targetDir;
  std::string runTarget;
  bool runAfter = false;
  bool desktopShortcut = false;
  bool startMenuShortcut = false;
  std::string shortcutName;
  std::string stub;
  int level = kDefaultLevel;
  unsigned jobs = 0;                 // 0: one a core
  bool quiet = false;                // warnings and errors only
  bool verbose = false;              // each file named as it is packed
  std::vector<std::string> exclude;  // patterns, sfxkit/pack/exclude_patterns.h
  std::string filesFrom;             // empty: none; "-": standard input
  bool nullSeparated = false;        // the list's paths end in NUL
  bool followOutsideLinks = false;
  std::string icon;
  TVersionInfo version;
  bool requireAdmin = false;
  bool dryRun = false;
};

// Returns the exit code; says each refusal and warning itself. Throws TUsageError for options
// that do not go together and for an output that is one of the files to pack, and
// std::runtime_error or runtime::Exception with a sentence for a failure.
int RunPack(const TPackArguments& arguments);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_PACK_COMMAND_H_
