// The rules a pack must satisfy before anything is written, beyond each name on its own (which
// the scan checks with sfxkit/pack/name_rules.h): options that need each other, stored names that
// collide on Windows, and metadata texts the stub and Windows can take.
#ifndef SFX_SFXKIT_PACK_PACK_RULES_H_
#define SFX_SFXKIT_PACK_PACK_RULES_H_

#include <string>
#include <vector>

#include "payload/metadata_block.h"
#include "sfxkit/pack/source_scan.h"

namespace sfxkit {

// Options given without what they need (a shortcut or a launch without --run, a shortcut name
// without a shortcut): a sentence without its full stop, for a usage error; empty when none.
std::string WhyOptionsRefused(const payload::TMetadata& metadata);

// Names that Windows cannot tell apart (the same name twice, names that differ only in letter
// case) and a file where another entry needs a folder ("Lib" and "lib/a.dll"). files must be
// sorted by name, as ScanSources leaves them. Returns refusal sentences, each naming its file.
std::vector<std::string> CheckNameCollisions(const std::vector<TSourceFile>& files);

// Checks the metadata against the files: --run must name a packed file (the nearest name is
// suggested otherwise), and the texts must be fit for Windows. Returns refusal sentences.
std::vector<std::string> CheckMetadata(const payload::TMetadata& metadata,
                                       const std::vector<TSourceFile>& files);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_PACK_RULES_H_
