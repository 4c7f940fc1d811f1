#include "payload/entry_name.h"

#include "runtime/utf.h"
#include "runtime/windows_names.h"

namespace payload {

std::string MapEntryName(std::string_view name) {
  std::string mapped(name);
  for (char& c : mapped) {
    if (c == '/') c = '\\';
  }
  return mapped;
}

TNameRefusal WhyEntryNameRefused(std::string_view mappedName) {
  if (!mappedName.empty() && mappedName.front() == '\\') return TNameRefusal::kLeadingSeparator;
  if (mappedName.find(':') != std::string_view::npos) return TNameRefusal::kColon;
  bool control = false;
  for (char c : mappedName) control |= runtime::IsControlCharacter(c);
  // One pass over the parts: a ".." anywhere outranks the rest; otherwise the first part that
  // names a device or ends in a dot or space gives the reason, after a control character.
  TNameRefusal partReason = TNameRefusal::kNone;
  for (size_t start = 0;;) {
    size_t end = mappedName.find('\\', start);
    std::string_view part =
        mappedName.substr(start, end == std::string_view::npos ? end : end - start);
    if (part == "..") return TNameRefusal::kParentPart;
    if (partReason == TNameRefusal::kNone && !part.empty()) {
      if (runtime::IsReservedDeviceName(part)) {
        partReason = TNameRefusal::kDeviceName;
      } else if (part.back() == '.' || part.back() == ' ') {
        partReason = TNameRefusal::kTrailingDotOrSpace;
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return control ? TNameRefusal::kControlCharacter : partReason;
}

TNameRefusal WhyShortcutNameRefused(std::string_view name) {
  if (name.find_first_of("\\/") != std::string_view::npos) return TNameRefusal::kSeparator;
  if (TNameRefusal why = WhyEntryNameRefused(name); why != TNameRefusal::kNone) return why;
  // The entry rule has refused ":" and the control characters already.
  for (char c : name) {
    for (char invalid : {'<', '>', '"', '|', '?', '*'}) {
      if (c == invalid) return TNameRefusal::kInvalidCharacter;
    }
  }
  if (name.empty()) return TNameRefusal::kEmptyName;
  if (runtime::Utf16Length(name) + 4 > runtime::kMaxNameUnits) return TNameRefusal::kTooLong;
  return TNameRefusal::kNone;
}

}  // namespace payload
