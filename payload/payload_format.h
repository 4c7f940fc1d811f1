// The byte layout of a self-extracting file, shared by the stub's reader and the builder's writer.
//
//   stub executable | MetadataBlock | EntryRecord* | PayloadTrailer (last 12 bytes)
//
// All integers are little-endian, signed. Strings are an Int32 byte count and that many bytes of
// UTF-8 (no terminator). See docs/format.md for the full description.
#ifndef SFX_PAYLOAD_PAYLOAD_FORMAT_H_
#define SFX_PAYLOAD_PAYLOAD_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace payload {

inline constexpr size_t kMagicSize = 4;
inline constexpr char kTrailerMagic[kMagicSize + 1] = "LSFX";
inline constexpr char kMetadataMagic[kMagicSize + 1] = "META";

// PayloadTrailer: Int64 MetadataOffset, then the magic.
inline constexpr int64_t kTrailerSize = 12;
inline constexpr int64_t kTrailerMetadataOffsetOffset = 0;
inline constexpr int64_t kTrailerMagicOffset = 8;

// The MetadataBlock, after its magic: payload/metadata_block.h.

// EntryRecord: Int32 NameLength, EntryName, Int64 UnpackedSize, Int64 PackedSize, PackedData.
inline constexpr int64_t kEntryFixedSize = 20;
inline constexpr int32_t kMinNameLength = 1;
inline constexpr int32_t kMaxNameLength = 4096;

// Options bits; the other bits carry no meaning.
inline constexpr int32_t OPT_DESKTOP_SHORTCUT = 1;
inline constexpr int32_t OPT_STARTMENU_SHORTCUT = 2;
inline constexpr int32_t OPT_RUN_AFTER = 4;

// PackedData is a zlib stream (RFC 1950) with its header; the reader inflates with window bits 15
// and hands the inflated bytes on in pieces of this size.
inline constexpr int kZlibWindowBits = 15;
inline constexpr size_t kInflateChunkSize = 16384;
// Entries whose packed and unpacked sizes are both at most this are inflated whole in memory
// (payload_reader.h). Above it the whole-buffer decompressor gains little (its lead over zlib
// comes from small and medium entries), while the buffers would grow the process by twice the
// entry.
inline constexpr int64_t kWholeInflateLimit = int64_t{4} << 20;

}  // namespace payload

#endif  // SFX_PAYLOAD_PAYLOAD_FORMAT_H_
