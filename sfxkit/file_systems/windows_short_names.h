// Short (8.3) names: the second name Windows gives a file or folder whose long name is no 8.3
// name, by which it can be opened too. An entry named like another's short name would reach that
// other file; the stub refuses it by handle, and the builder's side must know it beforehand:
// the model of a Windows volume gives its entries Windows' short names, and the POSIX file system
// and `pack` refuse a name that may be one.
//
// Names are UTF-16 (the units Windows counts). Windows' and Wine's schemes differ (Windows
// "ABCDEF~1.TXT", Wine "ABCD~AUF.TXT" for "ABCDEFGHIJ.txt"); MayBeShortNameOf covers both.
#ifndef SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_SHORT_NAMES_H_
#define SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_SHORT_NAMES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sfxkit {

// True when name is a valid 8.3 name as it stands (1 to 8 characters, then optionally "." and 1
// to 3 more, of the characters such a name may hold, letters in either case): Windows gives it no
// short name.
bool IsEightDotThreeName(std::u16string_view name);

// True when name has the form of a generated short name: an 8.3 name with a "~" in its base.
bool LooksLikeShortName(std::u16string_view name);

// True when shortName may be the short name Windows or Wine gives longName: longName is no 8.3
// name, shortName looks like a short name, what its base holds before the "~" (1 to 6
// characters) begins the base longName's short name is made from, and its extension is the
// start of longName's (or both have none). Letter case is ignored.
bool MayBeShortNameOf(std::u16string_view shortName, std::u16string_view longName);

// The short name Windows gives longName in a folder where taken(name) tells whether a name (in
// capitals) is in use there already: the first six characters of its base, "~1" up to "~4", and
// the first three of its extension; after that two characters, four hex digits of a hash of the
// long name and "~5" up to "~9" (Windows' own hash is not documented: from the fifth on, the
// model's names are its own). In capitals; empty when longName is an 8.3 name itself.
std::u16string WindowsShortName(std::u16string_view longName,
                                const std::function<bool(const std::u16string&)>& taken);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_FILE_SYSTEMS_WINDOWS_SHORT_NAMES_H_
