// The rules a stored name must meet so that the stub extracts it and Windows holds it faithfully:
// the stub's own entry-name rule (payload/entry_name.h), and on top of it what only the builder
// checks because only it can still choose another name (valid UTF-8, no characters Windows does
// not allow, no part longer than Windows allows, no empty part).
//
// Stored names are UTF-8 with "/" between their parts. The checks run on the builder's side, at
// pack time, so that nothing that would fail on the user's machine ever gets into a file.
#ifndef SFX_SFXKIT_PACK_NAME_RULES_H_
#define SFX_SFXKIT_PACK_NAME_RULES_H_

#include <string>
#include <string_view>

#include "payload/entry_name.h"

namespace sfxkit {

// Why the stub refuses a name, as a phrase that completes "the name ..." (empty for kNone).
std::string RefusalPhrase(payload::TNameRefusal why);

// Why Windows cannot hold one part of a path faithfully (a file or folder name without any
// separator), as a phrase that completes "the name ...": "holds \"?\"". Empty when the part is
// fine.
std::string WhyPartRefused(std::string_view part);

// The same for a whole stored name ("bin/app.exe"): valid UTF-8, 1 to 4096 bytes, no empty part,
// and every part acceptable. Empty when the name is fine.
std::string WhyNameRefused(std::string_view name);

// A key under which two names collide on Windows: letter case folded the way NTFS compares
// names (runtime/windows_names.h), and "\" taken as "/".
std::string CollisionKey(std::string_view name);

// Levenshtein distance between two strings, byte-wise; for suggesting the nearest name.
size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_NAME_RULES_H_
