// The version resource (VS_VERSIONINFO) that makes a file's properties on Windows show a product
// name, versions, company, description and copyright.
//
// It is language neutral with Unicode strings: one string table "000004b0" and a translation
// entry for it, so that every language of Windows shows the same texts.
#ifndef SFX_SFXKIT_PE_VERSION_RESOURCE_H_
#define SFX_SFXKIT_PE_VERSION_RESOURCE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sfxkit/pe/byte_buffer.h"

namespace sfxkit {

// The texts, UTF-8; an empty one is left out of the string table.
struct TVersionInfo {
  std::string productName;
  std::string productVersion;
  std::string fileVersion;  // a.b.c.d
  std::string company;
  std::string description;
  std::string copyright;

  bool Empty() const {
    return productName.empty() && productVersion.empty() && fileVersion.empty() &&
           company.empty() && description.empty() && copyright.empty();
  }
};

// The language and code page of the string table: neutral, UTF-16.
inline constexpr uint16_t kVersionLanguage = 0x0000;
inline constexpr uint16_t kVersionCodePage = 1200;
// A longer text would not fit the 16-bit lengths of the resource's blocks (all six together).
inline constexpr size_t kMaxVersionTextLength = 4096;

using TVersionNumber = std::array<uint16_t, 4>;

// "a.b.c.d", each part a decimal number from 0 to 65535; false for anything else.
bool ParseVersionNumber(std::string_view text, TVersionNumber& number);

// Why info cannot go into a version resource, as one sentence without its full stop (a text
// that is not UTF-8, holds a control character or is longer than kMaxVersionTextLength
// characters, a file version that is not a.b.c.d); empty when it can.
std::string WhyVersionInfoRefused(const TVersionInfo& info);

// The resource's bytes. The fixed part's file version is fileVersion's number; its product
// version is productVersion's when that reads as a.b.c.d, the file version otherwise. info must
// pass WhyVersionInfoRefused.
TBytes BuildVersionResource(const TVersionInfo& info);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PE_VERSION_RESOURCE_H_
