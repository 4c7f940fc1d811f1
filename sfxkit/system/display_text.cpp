/*
 * Makes bytes and paths fit for messages by copying well-formed UTF-8 and escaping the rest;
 * Quoted builds on DisplayPath, and that on DisplayText.
 */
#include "sfxkit/system/display_text.h"

#include "runtime/utf.h"
#include "sfxkit/system/paths.h"

namespace fs = std::filesystem;

namespace sfxkit {

std::string DisplayText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    size_t length = runtime::Utf8SequenceLength(bytes, i);
    if (length > 1 || (length == 1 && b >= 0x20 && b != 0x7F)) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    static const char kHex[] = "0123456789ABCDEF";
    // One byte is escaped at a time, high half first: 0x1B becomes \x1B, and decoding resumes at
    // the next byte.
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
    ++i;
  }
  return out;
}

std::string DisplayPath(const fs::path& path) { return DisplayText(PathToUtf8(path)); }

std::string Quoted(const fs::path& path) { return "\"" + DisplayPath(path) + "\""; }

}  // namespace sfxkit
