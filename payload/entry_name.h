// The one rule for names that a self-extracting file hands to the file system: the stub's entry
// loop, the builder's checks, `sfxkit verify` and `sfxkit extract` all ask here.
//
// A stored entry name has its parts separated by "/" or "\"; the reader maps every "/" to "\"
// first. A mapped name is refused when it could land outside the target folder, or when Windows
// would turn it into something other than a file of that name below the target: a device, a name
// cut short at a NUL, or a part whose trailing dots and spaces Windows drops (so that "x.txt."
// would overwrite "x.txt").
#ifndef SFX_PAYLOAD_ENTRY_NAME_H_
#define SFX_PAYLOAD_ENTRY_NAME_H_

#include <string>
#include <string_view>

namespace payload {

// Why a mapped name is refused; kNone for a name the stub extracts.
enum class TNameRefusal {
  kNone,
  kLeadingSeparator,    // begins with "\": absolute on the current drive
  kColon,               // a drive ("C:") or an alternate data stream ("a:b")
  kParentPart,          // a ".." part climbs out of the target
  kControlCharacter,    // a byte below 0x20, NUL included
  kDeviceName,          // a part names a device (see runtime::IsReservedDeviceName)
  kTrailingDotOrSpace,  // a part ends in "." or " " (a "." part too)
  // Only for a shortcut's name (WhyShortcutNameRefused):
  kSeparator,         // "\" or "/", which would reach into or out of the shortcut folder
  kInvalidCharacter,  // one of "<>\"|?*", which Windows allows in no name
  kEmptyName,         // nothing to name the link file by
  kTooLong,           // its link file's name or path longer than Windows allows the stub
};

// Turns every "/" of a stored entry name into "\" (nothing else changes).
std::string MapEntryName(std::string_view name);

// The rule for a mapped name. The reason given is the first that holds, in the order of the
// enumeration; among the parts, the first that names a device or ends in a dot or space. Empty
// parts ("a\\b") are not refused: Windows takes them as one separator.
TNameRefusal WhyEntryNameRefused(std::string_view mappedName);
inline bool IsEntryNameRefused(std::string_view mappedName) {
  return WhyEntryNameRefused(mappedName) != TNameRefusal::kNone;
}

// The program to run is joined to the target folder as stored; it must pass the entry rule once
// its "/" are mapped, or nothing is linked or started.
inline bool IsRunTargetRefused(std::string_view runTarget) {
  return IsEntryNameRefused(MapEntryName(runTarget));
}

// The name a shortcut's link file is made by (without its ".lnk") goes through the rule for an
// entry's last part: a device name, a control character, a trailing dot or space, a ":" are
// refused, and so are a separator, a character no Windows name may hold, an empty name, and a
// name that with ".lnk" holds more than kMaxNameUnits UTF-16 units. The first reason that holds,
// in that order, is given.
TNameRefusal WhyShortcutNameRefused(std::string_view name);

}  // namespace payload

#endif  // SFX_PAYLOAD_ENTRY_NAME_H_
