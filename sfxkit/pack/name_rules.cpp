#include "sfxkit/pack/name_rules.h"

#include <algorithm>
#include <vector>

#include "payload/payload_format.h"
#include "runtime/utf.h"
#include "runtime/windows_names.h"
#include "sfxkit/file_systems/windows_case.h"

namespace sfxkit {

std::string RefusalPhrase(payload::TNameRefusal why) {
  using payload::TNameRefusal;
  switch (why) {
    case TNameRefusal::kNone:
      return {};
    case TNameRefusal::kLeadingSeparator:
      return "begins with a separator, so it would land outside the target folder";
    case TNameRefusal::kColon:
      return "holds \":\", which Windows does not allow in a file name";
    case TNameRefusal::kParentPart:
      return "has a part \"..\", which would climb out of the target folder";
    case TNameRefusal::kControlCharacter:
      return "holds a control character";
    case TNameRefusal::kDeviceName:
      return "has a part that Windows takes as a device name";
    case TNameRefusal::kTrailingDotOrSpace:
      return "has a part ending in a dot or a space, which Windows drops";
    case TNameRefusal::kSeparator:
      return "holds a folder separator, which would reach out of the shortcut folder";
    case TNameRefusal::kInvalidCharacter:
      return "holds a character that Windows does not allow in a file name";
    case TNameRefusal::kEmptyName:
      return "is empty";
    case TNameRefusal::kTooLong:
      return "is too long for a link file name on Windows";
  }
  return {};
}

std::string WhyPartRefused(std::string_view part) {
  if (part.empty()) return "has an empty part";
  if (!runtime::IsValidUtf8(part)) return "is not valid UTF-8";
  if (part.find('\\') != std::string_view::npos) {
    return "holds \"\\\", which Windows takes as a folder separator";
  }
  // The stub's own rule first, so that the builder never lets through what the stub refuses.
  payload::TNameRefusal why = payload::WhyEntryNameRefused(part);
  if (why == payload::TNameRefusal::kDeviceName) {
    return "has a part \"" + std::string(part) + "\" that Windows takes as a device name";
  }
  if (why != payload::TNameRefusal::kNone) return RefusalPhrase(why);
  // The stub's rule refuses ":" and the control characters already.
  for (char c : part) {
    if (runtime::IsInvalidNameCharacter(c)) {
      return std::string("holds \"") + c + "\", which Windows does not allow in a file name";
    }
  }
  size_t units = runtime::Utf8ToUtf16(part).size();
  if (units > runtime::kMaxNameUnits) {
    return "has a part of " + std::to_string(units) +
           " characters, more than the 255 that Windows allows";
  }
  return {};
}

std::string WhyNameRefused(std::string_view name) {
  if (name.empty()) return "is empty";
  if (!runtime::IsValidUtf8(name)) return "is not valid UTF-8";
  if (name.size() > static_cast<size_t>(payload::kMaxNameLength)) {
    return "is " + std::to_string(name.size()) + " bytes long in UTF-8, over the limit of " +
           std::to_string(payload::kMaxNameLength);
  }
  for (size_t start = 0;;) {
    size_t end = name.find('/', start);
    std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string why = WhyPartRefused(part);
    if (!why.empty()) return why;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return RefusalPhrase(payload::WhyEntryNameRefused(payload::MapEntryName(name)));
}

std::string CollisionKey(std::string_view name) {
  std::u16string key = sfxkit::UpcaseName(runtime::Utf8ToUtf16(name));
  std::replace(key.begin(), key.end(), u'\\', u'/');
  return runtime::Utf16ToUtf8(key);
}

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace sfxkit
