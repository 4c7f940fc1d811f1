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

namespace {

// Calls visit with each part between separators, also the empty ones; stops at the first part for
// which visit gives something other than kNone and returns that.
template <typename Visit>
TNameRefusal FirstRefusedPart(std::string_view mappedName, Visit visit) {
  for (size_t start = 0;;) {
    size_t end = mappedName.find('\\', start);
    std::string_view part =
        mappedName.substr(start, end == std::string_view::npos ? end : end - start);
    if (TNameRefusal why = visit(part); why != TNameRefusal::kNone) return why;
    if (end == std::string_view::npos) return TNameRefusal::kNone;
    start = end + 1;
  }
}

}  // namespace

TNameRefusal WhyEntryNameRefused(std::string_view mappedName) {
  if (!mappedName.empty() && mappedName.front() == '\\') return TNameRefusal::kLeadingSeparator;
  if (mappedName.find(':') != std::string_view::npos) return TNameRefusal::kColon;
  TNameRefusal why = FirstRefusedPart(mappedName, [](std::string_view part) {
    return part == ".." ? TNameRefusal::kParentPart : TNameRefusal::kNone;
  });
  if (why != TNameRefusal::kNone) return why;
  for (char c : mappedName) {
    if (static_cast<unsigned char>(c) < 0x20) return TNameRefusal::kControlCharacter;
  }
  return FirstRefusedPart(mappedName, [](std::string_view part) {
    if (part.empty()) return TNameRefusal::kNone;
    if (runtime::IsReservedDeviceName(part)) return TNameRefusal::kDeviceName;
    if (part.back() == '.' || part.back() == ' ') return TNameRefusal::kTrailingDotOrSpace;
    return TNameRefusal::kNone;
  });
}

bool IsShortcutNameRefused(std::string_view shortcutName) {
  if (shortcutName == "." || shortcutName == "..") return true;
  return shortcutName.find_first_of("\\/:") != std::string_view::npos;
}

}  // namespace payload
