// The MetadataBlock: its fields, its size, its reading and its writing, and how its fields are
// shown. The stub's reader, the builder's writer, list, list --json and pack --dry-run all go by
// the one field list below, so that a new field is a member of TMetadata and a line of
// ForEachMetadataField.
//
//   "META" | Int32 RunTargetLength, RunTarget | Int32 Options |
//   Int32 ShortcutNameLength, ShortcutName | Int32 DefaultTargetDirLength, DefaultTargetDir
//
// A string is an Int32 byte count and that many bytes of UTF-8; a count of 0 or less is the
// empty string, and no bytes follow it. The fields follow one another with no gaps.
#ifndef SFX_PAYLOAD_METADATA_BLOCK_H_
#define SFX_PAYLOAD_METADATA_BLOCK_H_

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "payload/payload_format.h"

namespace payload {

// The block's values, as the reader gives them and the writer takes them.
struct TMetadata {
  std::string runTarget;
  int32_t options = 0;
  std::string shortcutName;
  std::string defaultTargetDir;
};

// How list, list --json and pack --dry-run show a field.
struct TMetadataFieldInfo {
  const char* key;        // in list --json
  const char* label;      // in list's text, before a ":"
  const char* whenEmpty;  // list's text for an empty string, or for a bit set with no bit named
  int line;               // where list's text shows it among the block's fields, from 0
  // For the Options bit set: the key under which list --json gives the bits' names, which list's
  // text shows in place of the number. Null for a plain value.
  const char* namesKey = nullptr;
};

// Calls visit(value, info) for each field after the magic, in file order. value is the member of
// metadata (std::string or int32_t; const when metadata is), info a callable that returns the
// field's TMetadataFieldInfo. Each info is a type of its own, and the stub's reader never calls
// one, so the texts that only the builder shows do not reach the stub's image.
template <class TMeta, class TVisit>
void ForEachMetadataField(TMeta& metadata, TVisit&& visit) {
  visit(metadata.runTarget, [] {
    return TMetadataFieldInfo{"run_target", "program", "(none)", 1};
  });
  visit(metadata.options, [] {
    return TMetadataFieldInfo{"options", "options", "(none)", 2, "option_names"};
  });
  visit(metadata.shortcutName, [] {
    return TMetadataFieldInfo{"shortcut_name", "shortcut name", "(the program's file name)", 3};
  });
  visit(metadata.defaultTargetDir, [] {
    return TMetadataFieldInfo{"target_dir", "target folder", "(chosen by the user)", 0};
  });
}

// Reads the fields after the magic into metadata, one after the other in file order:
// readInt32() gives the next Int32, readText(count, text) puts the next count bytes (count is
// above 0) into text. Throws what they throw; metadata may then hold some fields already.
template <class TReadInt32, class TReadText>
void ReadMetadataFields(TMetadata& metadata, TReadInt32&& readInt32, TReadText&& readText) {
  ForEachMetadataField(metadata, [&](auto& value, auto) {
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(value)>, int32_t>) {
      value = readInt32();
    } else {
      const int32_t count = readInt32();
      if (count > 0) {
        readText(count, value);
      } else {
        value.clear();
      }
    }
  });
}

// The size of the block that AppendMetadataBlock writes, its magic included.
int64_t MetadataBlockSize(const TMetadata& metadata);

// Appends the block, its magic first, to out. False, appending nothing, when a string is longer
// than an Int32 can count.
[[nodiscard]] bool AppendMetadataBlock(const TMetadata& metadata, std::vector<uint8_t>& out);

}  // namespace payload

#endif  // SFX_PAYLOAD_METADATA_BLOCK_H_
