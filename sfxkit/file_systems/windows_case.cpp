#include "sfxkit/file_systems/windows_case.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <locale.h>

#include <cwctype>
#endif

namespace sfxkit {

char16_t UpcaseUnit(char16_t unit) {
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
#ifdef _WIN32
  wchar_t w = static_cast<wchar_t>(unit);
  CharUpperBuffW(&w, 1);
  return static_cast<char16_t>(w);
#else
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return unit;
  wint_t upper = towupper_l(static_cast<wint_t>(unit), utf8);
  // A mapping out of the basic plane has no single-unit form: the unit stays.
  return upper > 0xFFFF ? unit : static_cast<char16_t>(upper);
#endif
}

std::u16string UpcaseName(std::u16string_view name) {
  std::u16string upper(name);
  for (char16_t& unit : upper) unit = UpcaseUnit(unit);
  return upper;
}

}  // namespace sfxkit
