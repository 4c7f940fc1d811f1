/*
 * Decides whether a stored name can be created on Windows and says in words why not.
 * WhyNameRefused checks a whole name for encoding and byte length, then hands each part between
 * slashes to WhyPartRefused; an empty result means accepted, and the first reason found ends the
 * check. CollisionKey maps names that Windows treats as the same to equal strings, and
 * EditDistance measures how far apart two strings are. The checks and the key share one strict
 * UTF-8 decoder.
 */
#include "sfxkit/name_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "payload/payload_format.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <locale.h>
#include <clocale>
#include <cwctype>
#endif

namespace sfxkit {
namespace {

// NTFS and FAT hold at most 255 UTF-16 units in one file or folder name.
constexpr size_t kMaxPartUtf16Units = 255;

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when it is malformed.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& out) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(i);
  size_t length;
  char32_t min;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, out = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, out = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, out = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    out = (out << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past the Unicode range. For example C0 AF
  // decodes to 0x2F, which is below min 0x80, so a slash has only its one-byte form.
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t UpperCase(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
#ifdef _WIN32
  // NTFS compares names through its upcase table, which follows the simple mappings that
  // CharUpperBuffW applies; only the basic plane is folded.
  if (c > 0xFFFF) return c;
  wchar_t w = static_cast<wchar_t>(c);
  CharUpperBuffW(&w, 1);
  return static_cast<char32_t>(w);
#else
  // Created once and kept for the life of the process, so the mapping does not follow the
  // program's current locale. On a system without this locale, letters outside ASCII stay as they
  // are.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0) || c > 0xFFFF) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
#endif
}

bool IsReservedDeviceName(std::string_view part) {
  // Windows takes the device name before the first dot, trailing spaces ignored: "con .txt" and
  // "NUL.tar.gz" are devices as well.
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) return true;
  if (upper.size() < 4) return false;
  std::string_view head = std::string_view(upper).substr(0, 3);
  if (head != "COM" && head != "LPT") return false;
  std::string_view tail = std::string_view(upper).substr(3);
  // COM1..COM9, LPT1..LPT9 and the superscript digits 1, 2, 3, which Windows also maps to them.
  return (tail.size() == 1 && tail[0] >= '1' && tail[0] <= '9') || tail == "\xC2\xB9" ||
         tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    size_t n = DecodeUtf8(bytes, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The returned text continues a sentence whose subject the caller supplies. A slash is not refused
// here, so callers split the name first or test for it themselves.
std::string WhyPartRefused(std::string_view part) {
  if (part.empty()) return "has an empty part";
  // Has to come before the counting loop below, which advances by the decoded length and would
  // stand still on malformed bytes, where that length is 0.
  if (!IsValidUtf8(part)) return "is not valid UTF-8";
  for (char c : part) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return "holds a control character";
    switch (c) {
      case ':':
        return "holds \":\", which Windows does not allow in a file name";
      case '\\':
        return "holds \"\\\", which Windows takes as a folder separator";
      case '<':
      case '>':
      case '"':
      case '|':
      case '?':
      case '*':
        return std::string("holds \"") + c + "\", which Windows does not allow in a file name";
      default:
        break;
    }
  }
  size_t utf16Units = 0;
  for (size_t i = 0; i < part.size();) {
    char32_t c;
    size_t n = DecodeUtf8(part, i, c);
    // A code point above the basic plane takes a surrogate pair, so 200 emoji of that kind count
    // as 400 units and are refused.
    utf16Units += c > 0xFFFF ? 2 : 1;
    i += n;
  }
  if (utf16Units > kMaxPartUtf16Units) {
    return "has a part of " + std::to_string(utf16Units) +
           " characters, more than the 255 that Windows allows";
  }
  // Covers "." and "..", which refer to folders instead of naming an entry. Tested before the
  // trailing dot so that the message is the more exact one.
  if (part.find_first_not_of('.') == std::string_view::npos) {
    return "has a part \"" + std::string(part) + "\" made only of dots";
  }
  if (part.back() == '.') return "has a part ending in a dot, which Windows drops";
  if (part.back() == ' ') return "has a part ending in a space, which Windows drops";
  if (IsReservedDeviceName(part)) {
    return "has a part \"" + std::string(part) + "\" that Windows takes as a device name";
  }
  return {};
}

std::string WhyNameRefused(std::string_view name) {
  if (name.empty()) return "is empty";
  if (!IsValidUtf8(name)) return "is not valid UTF-8";
  if (name.size() > static_cast<size_t>(payload::kMaxNameLength)) {
    return "is " + std::to_string(name.size()) + " bytes long in UTF-8, over the limit of " +
           std::to_string(payload::kMaxNameLength);
  }
  size_t start = 0;
  while (true) {
    // "/a", "a//b" and "a/" each yield an empty part, which WhyPartRefused turns down.
    size_t end = name.find('/', start);
    std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string why = WhyPartRefused(part);
    if (!why.empty()) return why;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

// Names count as the same when their keys are equal: "Bin\App.exe" and "bin/app.EXE" both give
// "BIN/APP.EXE".
std::string CollisionKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    size_t n = DecodeUtf8(name, i, c);
    // Malformed bytes are copied one at a time, so any input has a key and the loop still
    // advances.
    if (n == 0) {
      key += name[i++];
      continue;
    }
    AppendUtf8(key, c == '\\' ? U'/' : UpperCase(c));
    i += n;
  }
  return key;
}

// Counts single-byte insertions, deletions and replacements with one row of the usual table: after
// round i, row[j] is the distance between the first i bytes of a and the first j bytes of b. "CAT"
// to "CART" gives 1.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      // row[j] still holds the previous round's value, row[j - 1] is already new, and diagonal
      // keeps the old row[j - 1] that was just overwritten.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace sfxkit
