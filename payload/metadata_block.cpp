#include "payload/metadata_block.h"

#include <limits>

#include "runtime/little_endian.h"

namespace payload {

namespace {

constexpr int64_t kInt32Size = 4;

int64_t StoredSize(int32_t) { return kInt32Size; }
int64_t StoredSize(const std::string& text) {
  return kInt32Size + static_cast<int64_t>(text.size());
}

bool Storable(int32_t) { return true; }
bool Storable(const std::string& text) {
  return text.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

void Append(std::vector<uint8_t>& out, int32_t value) {
  uint8_t bytes[kInt32Size];
  runtime::StoreLittleEndian(static_cast<uint32_t>(value), bytes, kInt32Size);
  out.insert(out.end(), bytes, bytes + kInt32Size);
}
void Append(std::vector<uint8_t>& out, const std::string& text) {
  Append(out, static_cast<int32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

int64_t MetadataBlockSize(const TMetadata& metadata) {
  int64_t size = kMagicSize;
  ForEachMetadataField(metadata, [&](const auto& value, auto) { size += StoredSize(value); });
  return size;
}

bool AppendMetadataBlock(const TMetadata& metadata, std::vector<uint8_t>& out) {
  bool storable = true;
  ForEachMetadataField(metadata, [&](const auto& value, auto) { storable &= Storable(value); });
  if (!storable) return false;
  out.insert(out.end(), kMetadataMagic, kMetadataMagic + kMagicSize);
  ForEachMetadataField(metadata, [&](const auto& value, auto) { Append(out, value); });
  return true;
}

}  // namespace payload
