// The resource section of a PE image (.rsrc) as a list of resources, and back.
//
// The section is a tree of three levels, type, name and language, whose leaves are data entries
// pointing at the resources' bytes by relative virtual address (RVA). Parsing takes the section's
// bytes as they will be mapped and checks every offset, count and RVA against them; building
// lays out a fresh section for a given RVA, so resources can be added, replaced and removed.
#ifndef SFX_SFXKIT_PE_RESOURCE_SECTION_H_
#define SFX_SFXKIT_PE_RESOURCE_SECTION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "sfxkit/pe/byte_buffer.h"

namespace sfxkit {

// Resource types by number (winuser.h).
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtVersion = 16;
inline constexpr uint16_t kRtManifest = 24;

// IMAGE_RESOURCE_DIRECTORY: UInt32 characteristics, UInt32 time stamp, UInt16 major and minor
// version, UInt16 named entries, UInt16 numbered entries; then the entries, named ones first.
inline constexpr int64_t kResourceDirectorySize = 16;
inline constexpr int64_t kResourceNamedCountOffset = 12;
inline constexpr int64_t kResourceIdCountOffset = 14;
// IMAGE_RESOURCE_DIRECTORY_ENTRY: UInt32 name (high bit: offset of a counted UTF-16 string,
// otherwise the number), UInt32 offset (high bit: of a directory, otherwise of a data entry).
inline constexpr int64_t kResourceEntrySize = 8;
inline constexpr uint32_t kResourceHighBit = 0x80000000u;
// IMAGE_RESOURCE_DATA_ENTRY: UInt32 RVA of the bytes, UInt32 size, UInt32 code page, UInt32 0.
inline constexpr int64_t kResourceDataEntrySize = 16;

// A type or a name: a number, or a string when text is not empty.
struct TResourceId {
  std::u16string text;
  uint16_t number = 0;

  static TResourceId Number(uint16_t n) { return {{}, n}; }
  static TResourceId Text(std::u16string s) { return {std::move(s), 0}; }
  bool IsText() const { return !text.empty(); }
  bool operator==(const TResourceId& other) const {
    return text == other.text && number == other.number;
  }
  // The order of a directory's entries: strings first, by UTF-16 code units, then numbers.
  bool operator<(const TResourceId& other) const;
};

struct TResource {
  TResourceId type;
  TResourceId name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  TBytes data;
};

// The resources of a section whose bytes (those the file holds) are section and which starts at
// sectionRva, in tree order. Throws std::runtime_error with one
// sentence ("the stub's resources are damaged: ...", no full stop) when the tree is: an offset
// or a count that reaches outside the section, a directory met twice, a leaf that is not at the
// third level, or data outside the section.
std::vector<TResource> ParseResourceSection(const TBytes& section, uint32_t sectionRva);

// A section holding resources, laid out to start at sectionRva: the directories, the data
// entries, the name strings, then the data, each on an 8-byte boundary. Time stamps are zero,
// so the same resources give the same bytes. Entries are sorted as Windows looks them up;
// resources with the same type, name and language must not repeat.
TBytes BuildResourceSection(std::vector<TResource> resources, uint32_t sectionRva);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PE_RESOURCE_SECTION_H_
