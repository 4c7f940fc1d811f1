#include "sfxkit/file_systems/windows_short_names.h"

#include "sfxkit/file_systems/windows_case.h"

namespace sfxkit {

namespace {

// A character an 8.3 name may hold as it is (beyond letters and digits).
bool IsShortNameCharacter(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
    return true;
  }
  return std::u16string_view(u"$%'-_@~`!(){}^#&").find(c) != std::u16string_view::npos;
}

struct TBasis {
  std::u16string base;
  std::u16string extension;
};

// What a short name is made from: the long name in capitals without spaces and without the dots
// but the last (leading dots go too), the other characters an 8.3 name cannot hold made "_".
TBasis ShortNameBasis(std::u16string_view longName) {
  std::u16string upper = UpcaseName(longName);
  size_t lastDot = upper.rfind(u'.');
  size_t firstKept = upper.find_first_not_of(u'.');
  if (lastDot != std::u16string::npos && (firstKept == std::u16string::npos || lastDot < firstKept))
    lastDot = std::u16string::npos;
  TBasis basis;
  for (size_t i = 0; i < upper.size(); ++i) {
    char16_t c = upper[i];
    if (c == u' ' || c == u'.') continue;
    if (!IsShortNameCharacter(c)) c = u'_';
    (lastDot != std::u16string::npos && i > lastDot ? basis.extension : basis.base) += c;
  }
  return basis;
}

}  // namespace

bool IsEightDotThreeName(std::u16string_view name) {
  size_t dot = name.find(u'.');
  std::u16string_view base = name.substr(0, dot);
  std::u16string_view extension =
      dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::u16string_view::npos && extension.empty()) return false;
  for (char16_t c : base) {
    if (!IsShortNameCharacter(c)) return false;
  }
  for (char16_t c : extension) {
    if (!IsShortNameCharacter(c)) return false;
  }
  return true;
}

bool LooksLikeShortName(std::u16string_view name) {
  size_t tilde = name.find(u'~');
  return IsEightDotThreeName(name) && tilde != std::u16string_view::npos && tilde < name.find(u'.');
}

bool MayBeShortNameOf(std::u16string_view shortName, std::u16string_view longName) {
  if (!LooksLikeShortName(shortName) || IsEightDotThreeName(longName)) return false;
  const std::u16string upper = UpcaseName(shortName);
  const size_t tilde = upper.find(u'~');
  const size_t dot = upper.find(u'.');
  const std::u16string_view head = std::u16string_view(upper).substr(0, tilde);
  const std::u16string_view extension = dot == std::u16string::npos
                                            ? std::u16string_view()
                                            : std::u16string_view(upper).substr(dot + 1);
  const TBasis basis = ShortNameBasis(longName);
  return !head.empty() && head.size() <= 6 && basis.base.compare(0, head.size(), head) == 0 &&
         extension == std::u16string_view(basis.extension).substr(0, 3);
}

std::u16string WindowsShortName(std::u16string_view longName,
                                const std::function<bool(const std::u16string&)>& taken) {
  if (IsEightDotThreeName(longName)) return {};
  const TBasis basis = ShortNameBasis(longName);
  std::u16string base = basis.base.empty() ? u"_" : basis.base;
  const std::u16string extension =
      basis.extension.empty() ? std::u16string() : u"." + basis.extension.substr(0, 3);
  for (char16_t n = u'1'; n <= u'4'; ++n) {
    std::u16string name = base.substr(0, 6) + u"~" + n + extension;
    if (!taken(name)) return name;
  }
  uint32_t hash = 2166136261u;
  for (char16_t c : longName) hash = (hash ^ c) * 16777619u;
  std::u16string hashed = base.substr(0, 2);
  for (int shift = 12; shift >= 0; shift -= 4) hashed += u"0123456789ABCDEF"[(hash >> shift) & 15];
  for (char16_t n = u'5'; n <= u'9'; ++n) {
    std::u16string name = hashed + u"~" + n + extension;
    if (!taken(name)) return name;
  }
  return {};
}

}  // namespace sfxkit
