/*
 * Checks version texts and serialises them as a VS_VERSIONINFO tree. WhyVersionInfoRefused has to
 * accept the texts first, because BuildVersionResource reports no errors and narrows lengths to 16
 * bits. The builder fills nested TBlock values, and AppendBlock then writes them depth first,
 * setting each length once the block's children are in place.
 */
#include "sfxkit/pe/version_resource.h"

#include <vector>

#include "runtime/utf.h"

namespace sfxkit {
namespace {

// VS_FIXEDFILEINFO: 13 UInt32 fields.
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFixedFlagsMask = 0x3F;  // VS_FFI_FILEFLAGSMASK
constexpr uint32_t kFileOsNtWindows32 = 0x00040004;
constexpr uint32_t kFileTypeApp = 1;
// The type also decides the unit of a block's value length: bytes for binary, UTF-16 units for
// text.
constexpr uint16_t kBinaryValue = 0;
constexpr uint16_t kTextValue = 1;

// One block of the version resource: UInt16 length (of the block with its children), UInt16
// value length (in UTF-16 units for text, in bytes otherwise), UInt16 type, the key as UTF-16
// with a zero, padding to 32 bits, the value, padding, then the child blocks, each on a 32-bit
// boundary.
struct TBlock {
  std::u16string key;
  uint16_t type = kTextValue;
  TBytes value;
  // Kept apart from value.size() because the two differ for text: "1.0" is 8 bytes with its zero,
  // but its length is 4.
  uint16_t valueLength = 0;
  std::vector<TBlock> children;
};

void AppendUtf16z(TBytes& out, std::u16string_view text) {
  for (char16_t c : text) AppendLittleEndian(out, c, 2);
  AppendLittleEndian(out, 0, 2);
}

// Offsets are aligned from the start of out, so the root block has to go into an empty buffer. The
// padding before a block comes ahead of start, so it counts in the parent's length but not in the
// block's own.
void AppendBlock(TBytes& out, const TBlock& block) {
  PadTo(out, 4);
  const size_t start = out.size();
  AppendLittleEndian(out, 0, 2);  // the length, once known
  AppendLittleEndian(out, block.valueLength, 2);
  AppendLittleEndian(out, block.type, 2);
  AppendUtf16z(out, block.key);
  if (!block.value.empty()) {
    PadTo(out, 4);
    out.insert(out.end(), block.value.begin(), block.value.end());
  }
  for (const TBlock& child : block.children) AppendBlock(out, child);
  // Six texts of 4096 units with their zeros take 6 * 4097 * 2 = 49164 bytes, which leaves room
  // for keys and headers below the 65535 this field can hold.
  PutLittleEndian(out, start, out.size() - start, 2);
}

TBlock StringBlock(std::u16string key, const std::string& utf8) {
  TBlock b{std::move(key), kTextValue, {}, 0, {}};
  const std::u16string text = runtime::Utf8ToUtf16(utf8);
  AppendUtf16z(b.value, text);
  b.valueLength = static_cast<uint16_t>(text.size() + 1);
  return b;
}

uint32_t High(const TVersionNumber& n) { return uint32_t{n[0]} << 16 | n[1]; }
uint32_t Low(const TVersionNumber& n) { return uint32_t{n[2]} << 16 | n[3]; }

}  // namespace

// number is written only on success, so a caller's earlier value survives a failed parse.
bool ParseVersionNumber(std::string_view text, TVersionNumber& number) {
  TVersionNumber parts{};
  size_t part = 0, digits = 0;
  uint32_t value = 0;
  // Runs one step past the last character, so that the end of the text closes the fourth part as a
  // dot closes the others. An empty part, as in "1..2.3", fails on its digit count.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0 || part >= parts.size()) return false;
      parts[part++] = static_cast<uint16_t>(value);
      value = 0;
      digits = 0;
      continue;
    }
    // Leading zeros pass up to five digits: "00001" is 1, "000001" is refused.
    if (text[i] < '0' || text[i] > '9' || ++digits > 5) return false;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    if (value > 0xFFFF) return false;
  }
  if (part != parts.size()) return false;
  number = parts;
  return true;
}

std::string WhyVersionInfoRefused(const TVersionInfo& info) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"--product-name", &info.productName}, {"--product-version", &info.productVersion},
      {"--file-version", &info.fileVersion}, {"--company", &info.company},
      {"--description", &info.description},  {"--copyright", &info.copyright},
  };
  for (const auto& [option, text] : texts) {
    if (!runtime::IsValidUtf8(*text))
      return std::string("the ") + option + " text is not valid UTF-8";
    for (char c : *text) {
      // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would be
      // negative there and be taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        return std::string("the ") + option + " text holds a control character";
      }
    }
    // Counted in UTF-16 units, so a character outside the basic plane counts as two. The validity
    // check above has to come first, as this converts the text.
    if (runtime::Utf8ToUtf16(*text).size() > kMaxVersionTextLength) {
      return std::string("the ") + option + " text is longer than " +
             std::to_string(kMaxVersionTextLength) + " characters";
    }
  }
  // Only the file version must be numeric. A product version such as "2.1 beta" is kept as text,
  // and the fixed part then takes the file version's number.
  TVersionNumber number;
  if (!info.fileVersion.empty() && !ParseVersionNumber(info.fileVersion, number)) {
    return "the file version \"" + info.fileVersion +
           "\" is not four numbers from 0 to 65535 joined by dots (a.b.c.d)";
  }
  return {};
}

TBytes BuildVersionResource(const TVersionInfo& info) {
  TVersionNumber file{}, product{};
  if (!info.fileVersion.empty()) ParseVersionNumber(info.fileVersion, file);
  if (!ParseVersionNumber(info.productVersion, product)) product = file;

  TBlock root{u"VS_VERSION_INFO", kBinaryValue, {}, 0, {}};
  for (uint32_t field : {kFixedSignature, kFixedStructVersion, High(file), Low(file), High(product),
                         Low(product), kFixedFlagsMask, uint32_t{0}, kFileOsNtWindows32,
                         kFileTypeApp, uint32_t{0}, uint32_t{0}, uint32_t{0}}) {
    AppendLittleEndian(root.value, field, 4);
  }
  // 13 fields of 4 bytes: 52.
  root.valueLength = static_cast<uint16_t>(root.value.size());

  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string tableKey;
  const uint32_t translation = uint32_t{kVersionLanguage} << 16 | kVersionCodePage;
  // Takes one hex digit at a time from the top. Language 0 and code page 1200 make 0x000004B0,
  // hence the key "000004b0", which has to agree with the Translation entry below.
  for (int shift = 28; shift >= 0; shift -= 4) tableKey += kHex[(translation >> shift) & 0xF];
  TBlock table{tableKey, kTextValue, {}, 0, {}};
  const std::pair<const char16_t*, const std::string*> strings[] = {
      {u"CompanyName", &info.company},     {u"FileDescription", &info.description},
      {u"FileVersion", &info.fileVersion}, {u"LegalCopyright", &info.copyright},
      {u"ProductName", &info.productName}, {u"ProductVersion", &info.productVersion},
  };
  for (const auto& [key, text] : strings) {
    if (!text->empty()) table.children.push_back(StringBlock(key, *text));
  }
  root.children.push_back({u"StringFileInfo", kTextValue, {}, 0, {table}});

  TBlock var{u"Translation", kBinaryValue, {}, 4, {}};
  AppendLittleEndian(var.value, kVersionLanguage, 2);
  AppendLittleEndian(var.value, kVersionCodePage, 2);
  root.children.push_back({u"VarFileInfo", kTextValue, {}, 0, {var}});

  TBytes out;
  AppendBlock(out, root);
  return out;
}

}  // namespace sfxkit
