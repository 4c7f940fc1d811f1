#include "sfxkit/pack/payload_writer.h"

#include <stdexcept>
#include <vector>

#include "payload/payload_format.h"
#include "runtime/little_endian.h"

namespace sfxkit {

void TPayloadWriter::WriteInt32(int32_t value) {
  uint8_t bytes[4];
  runtime::StoreLittleEndian(static_cast<uint32_t>(value), bytes, 4);
  sink_.Write(bytes, 4);
}

void TPayloadWriter::WriteInt64(int64_t value) {
  uint8_t bytes[8];
  runtime::StoreLittleEndian(static_cast<uint64_t>(value), bytes, 8);
  sink_.Write(bytes, 8);
}

void TPayloadWriter::BeginPayload(const TMetadata& metadata) {
  metadataOffset_ = sink_.Position();
  std::vector<uint8_t> block;
  if (!payload::AppendMetadataBlock(metadata, block)) {
    throw std::length_error("a text of the metadata is too long to store");
  }
  sink_.Write(block.data(), block.size());
}

void TPayloadWriter::BeginEntry(std::string_view name, int64_t unpackedSize) {
  if (name.size() < static_cast<size_t>(payload::kMinNameLength) ||
      name.size() > static_cast<size_t>(payload::kMaxNameLength)) {
    throw std::length_error("an entry name must be 1 to 4096 bytes long");
  }
  WriteInt32(static_cast<int32_t>(name.size()));
  sink_.Write(name.data(), name.size());
  WriteInt64(unpackedSize);
  packedSizeOffset_ = sink_.Position();
  packedSize_ = 0;
  WriteInt64(0);
}

void TPayloadWriter::AppendPackedData(const void* data, size_t size) {
  sink_.Write(data, size);
  packedSize_ += static_cast<int64_t>(size);
}

void TPayloadWriter::EndEntry() {
  uint8_t bytes[8];
  runtime::StoreLittleEndian(static_cast<uint64_t>(packedSize_), bytes, 8);
  sink_.WriteAt(packedSizeOffset_, bytes, 8);
  packedSizeOffset_ = -1;
}

void TPayloadWriter::Finish() {
  WriteInt64(metadataOffset_);
  sink_.Write(payload::kTrailerMagic, payload::kMagicSize);
}

}  // namespace sfxkit
