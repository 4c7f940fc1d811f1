// Writes the payload that follows the stub: the MetadataBlock, one EntryRecord per file and the
// PayloadTrailer. This is the only place that knows the byte layout on the builder's side; it
// shares payload/payload_format.h and the metadata codec (payload/metadata_block.h) with the
// stub's reader and nothing else.
#ifndef SFX_SFXKIT_PACK_PAYLOAD_WRITER_H_
#define SFX_SFXKIT_PACK_PAYLOAD_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "payload/metadata_block.h"
#include "sfxkit/system/byte_sink.h"

namespace sfxkit {

using payload::TMetadata;

// Appends a payload to a sink that already holds the stub. Calls go in file order:
//   BeginPayload, then for each file BeginEntry, AppendPackedData..., EndEntry, then Finish.
// The sink must outlive the writer. Names and strings are written as given: checking them is the
// caller's job.
class TPayloadWriter {
 public:
  explicit TPayloadWriter(TByteSink& sink) : sink_(sink) {}

  // The MetadataBlock starts at the sink's current position, which becomes MetadataOffset.
  // Throws std::length_error when a string is longer than the block can count.
  void BeginPayload(const TMetadata& metadata);
  // NameLength, EntryName and UnpackedSize; PackedSize is filled in by EndEntry.
  void BeginEntry(std::string_view name, int64_t unpackedSize);
  void AppendPackedData(const void* data, size_t size);
  void EndEntry();
  // The PayloadTrailer; the sink then ends the file.
  void Finish();

  int64_t MetadataOffset() const { return metadataOffset_; }

 private:
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);

  TByteSink& sink_;
  int64_t metadataOffset_ = -1;
  int64_t packedSizeOffset_ = -1;
  int64_t packedSize_ = 0;
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_PAYLOAD_WRITER_H_
