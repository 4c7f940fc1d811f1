#include "payload/entry_name.h"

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
      const runtime::TPartPlace place =
          end == std::string_view::npos ? runtime::TPartPlace::kLast : runtime::TPartPlace::kInner;
      if (runtime::IsReservedDeviceName(part)) {
        partReason = TNameRefusal::kDeviceName;
      } else if (runtime::Win32PartName(part, place).size() != part.size()) {
        partReason = TNameRefusal::kTrailingDotOrSpace;
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return control ? TNameRefusal::kControlCharacter : partReason;
}

bool IsShortcutNameRefused(std::string_view shortcutName) {
  if (shortcutName == "." || shortcutName == "..") return true;
  return shortcutName.find_first_of("\\/:") != std::string_view::npos;
}

}  // namespace payload
