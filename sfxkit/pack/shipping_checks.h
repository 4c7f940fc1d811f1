// Checks of a pack against what the stub will meet on the user's machine, made before anything
// is written: a preset target folder a normal user cannot write to, one that holds "%" (which
// the stub takes literally), and paths too long for a program that is not long-path aware.
#ifndef SFX_SFXKIT_PACK_SHIPPING_CHECKS_H_
#define SFX_SFXKIT_PACK_SHIPPING_CHECKS_H_

#include <string>
#include <vector>

#include "payload/metadata_block.h"
#include "sfxkit/pack/source_scan.h"

namespace sfxkit {

// Names longer than this get a warning when the user chooses the folder: below a folder of 59
// characters or more, such a name's path reaches kMaxPath.
inline constexpr size_t kLongNameWarningLength = 200;
// At most this many long names are named one by one; the rest are counted.
inline constexpr size_t kMaxLongNamesShown = 10;

struct TShippingFindings {
  std::vector<std::string> refusals;  // sentences (with full stops) that stop the pack
  std::vector<std::string> warnings;  // sentences that do not
};

// The folder below which a normal user cannot write files, as a warning spells it
// ("C:\Program Files"), or empty when targetDir is not below one. Drive roots count ("D:\"). Letter
// case, "/" for "\", repeated separators, "." and ".." parts and the trailing dots and spaces
// Windows drops from each part are all taken as Windows takes them.
std::string ProtectedFolderOf(const std::string& targetDir);

// The findings for a pack of files with this metadata. With a preset target folder, an entry
// whose path (StubEntryPath) reaches kMaxPath characters, or whose folder is longer than
// runtime::kMaxDirectoryPath, is refused, naming it and the length; without one, names longer than
// kLongNameWarningLength get a warning.
TShippingFindings CheckBeforeShipping(const payload::TMetadata& metadata, bool requireAdministrator,
                                      const std::vector<TSourceFile>& files);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_SHIPPING_CHECKS_H_
