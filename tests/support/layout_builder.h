// Builds self-extracting payloads field by field for tests, independently of the builder's
// writer (only the MetadataBlock comes from the shared codec, payload/metadata_block.h), so that
// tests can make both good layouts and every kind of bad one.
//
//   TLayoutBuilder b;
//   b.Metadata("app.exe", 5, "", "C:\\out");
//   b.Entry("a.txt", "hello");
//   std::vector<uint8_t> file = b.Build(stubBytes);
//
// Header-only; needs zlib, and sfx_payload for Metadata.
#ifndef SFX_TESTS_SUPPORT_LAYOUT_BUILDER_H_
#define SFX_TESTS_SUPPORT_LAYOUT_BUILDER_H_

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "payload/metadata_block.h"
#include "runtime/little_endian.h"

namespace testsupport {

using TBytes = std::vector<uint8_t>;

inline TBytes ToBytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

// A complete zlib stream (header, deflate data, Adler-32) of data.
inline TBytes ZlibCompress(const TBytes& data, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  TBytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}
inline TBytes ZlibCompress(std::string_view data, int level = 6) {
  return ZlibCompress(ToBytes(data), level);
}

class TLayoutBuilder {
 public:
  // Raw field writers, appended to the payload in call order.
  TLayoutBuilder& Int32(int32_t v) { return Le(static_cast<uint64_t>(static_cast<uint32_t>(v)), 4); }
  TLayoutBuilder& Int64(int64_t v) { return Le(static_cast<uint64_t>(v), 8); }
  TLayoutBuilder& Raw(std::string_view s) { payload_.insert(payload_.end(), s.begin(), s.end()); return *this; }
  TLayoutBuilder& Raw(const TBytes& b) { payload_.insert(payload_.end(), b.begin(), b.end()); return *this; }
  // A length-prefixed string: Int32 byte count, then the bytes.
  TLayoutBuilder& String(std::string_view s) { Int32(static_cast<int32_t>(s.size())); return Raw(s); }

  // A well-formed MetadataBlock.
  TLayoutBuilder& Metadata(const payload::TMetadata& metadata) {
    // Only a string of 2 GiB or more is refused, which no test can hold.
    if (!payload::AppendMetadataBlock(metadata, payload_)) std::abort();
    return *this;
  }
  TLayoutBuilder& Metadata(std::string_view runTarget, int32_t options, std::string_view shortcutName,
                           std::string_view defaultTargetDir) {
    payload::TMetadata metadata;
    metadata.runTarget = runTarget;
    metadata.options = options;
    metadata.shortcutName = shortcutName;
    metadata.defaultTargetDir = defaultTargetDir;
    return Metadata(metadata);
  }

  // A well-formed EntryRecord holding data compressed at level.
  TLayoutBuilder& Entry(std::string_view name, const TBytes& data, int level = 6) {
    return EntryPacked(name, static_cast<int64_t>(data.size()), ZlibCompress(data, level));
  }
  TLayoutBuilder& Entry(std::string_view name, std::string_view data, int level = 6) {
    return Entry(name, ToBytes(data), level);
  }
  // An EntryRecord with the given UnpackedSize and packed bytes as they are.
  TLayoutBuilder& EntryPacked(std::string_view name, int64_t unpackedSize, const TBytes& packed) {
    String(name).Int64(unpackedSize).Int64(static_cast<int64_t>(packed.size()));
    return Raw(packed);
  }

  // Offset of the next byte inside the payload (0 is the MetadataBlock's first byte).
  size_t PayloadSize() const { return payload_.size(); }
  TBytes& PayloadBytes() { return payload_; }

  // stub + payload + trailer. metadataOffset defaults to the stub's size.
  TBytes Build(const TBytes& stub, int64_t metadataOffset = -1, std::string_view magic = "LSFX") const {
    TBytes file = stub;
    file.insert(file.end(), payload_.begin(), payload_.end());
    int64_t offset = metadataOffset >= 0 ? metadataOffset : static_cast<int64_t>(stub.size());
    file.resize(file.size() + 8);
    runtime::StoreLittleEndian(static_cast<uint64_t>(offset), file.data() + file.size() - 8, 8);
    file.insert(file.end(), magic.begin(), magic.end());
    return file;
  }

 private:
  TLayoutBuilder& Le(uint64_t v, int width) {
    payload_.resize(payload_.size() + static_cast<size_t>(width));
    runtime::StoreLittleEndian(v, payload_.data() + payload_.size() - width, width);
    return *this;
  }

  TBytes payload_;
};

}  // namespace testsupport

#endif  // SFX_TESTS_SUPPORT_LAYOUT_BUILDER_H_
