#include "runtime/windows_names.h"

namespace runtime {

namespace {

// Whether the first count bytes of name spell word in any letter case (word is in capitals).
bool SpellsIgnoringCase(std::string_view name, const char* word, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

bool IsReservedDeviceName(std::string_view part) {
  // The device is named by what comes before the first ".", trailing spaces not counted.
  size_t length = part.find('.');
  if (length == std::string_view::npos) length = part.size();
  while (length > 0 && part[length - 1] == ' ') --length;
  static const char* const kPlain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* word : kPlain) {
    size_t count = std::char_traits<char>::length(word);
    if (length == count && SpellsIgnoringCase(part, word, count)) return true;
  }
  if (length < 4 || !(SpellsIgnoringCase(part, "COM", 3) || SpellsIgnoringCase(part, "LPT", 3))) {
    return false;
  }
  // A digit, or the superscript one, two or three (U+00B9, U+00B2, U+00B3 in UTF-8).
  if (length == 4) return part[3] >= '0' && part[3] <= '9';
  return length == 5 && part[3] == '\xC2' &&
         (part[4] == '\xB9' || part[4] == '\xB2' || part[4] == '\xB3');
}

std::string_view Win32PartName(std::string_view part, TPartPlace place) {
  size_t length = part.size();
  if (place == TPartPlace::kInner) {
    // Before a separator Win32 drops one trailing dot and keeps trailing spaces.
    return part.substr(0, length > 0 && part[length - 1] == '.' ? length - 1 : length);
  }
  while (length > 0 && (part[length - 1] == '.' || part[length - 1] == ' ')) --length;
  return part.substr(0, length);
}

}  // namespace runtime
