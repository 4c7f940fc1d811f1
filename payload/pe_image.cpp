#include "payload/pe_image.h"

#include <cstring>

#include "runtime/little_endian.h"

namespace payload {

namespace {

// Reads count bytes at offset when the stream holds all of them; false, reading nothing,
// otherwise.
bool ReadAt(runtime::TStream& source, int64_t size, int64_t offset, void* out, int64_t count) {
  if (offset < 0 || offset > size || size - offset < count) return false;
  source.SetPosition(offset);
  source.ReadBuffer(out, static_cast<size_t>(count));
  return true;
}

uint32_t LittleEndian(const uint8_t* b, int width) {
  return static_cast<uint32_t>(runtime::LoadLittleEndian(b, width));
}

}  // namespace

bool FindCertificateTable(runtime::TStream& source, TCertificateTable& table) {
  const int64_t size = source.Size();
  uint8_t b[8];

  if (!ReadAt(source, size, 0, b, 2) || std::memcmp(b, kDosMagic, 2) != 0) return false;
  if (!ReadAt(source, size, kPeHeaderOffsetOffset, b, 4)) return false;
  const int64_t peOffset = LittleEndian(b, 4);

  if (!ReadAt(source, size, peOffset, b, kPeSignatureSize) ||
      std::memcmp(b, kPeSignature, kPeSignatureSize) != 0) {
    return false;
  }
  const int64_t coffOffset = peOffset + kPeSignatureSize;
  if (!ReadAt(source, size, coffOffset + kCoffSizeOfOptionalHeaderOffset, b, 2)) return false;
  const int64_t optionalSize = LittleEndian(b, 2);
  const int64_t optionalOffset = coffOffset + kCoffHeaderSize;

  if (optionalSize < 2 || !ReadAt(source, size, optionalOffset, b, 2)) return false;
  int64_t rvaCountOffset;
  switch (LittleEndian(b, 2)) {
    case kOptionalMagicPe32:
      rvaCountOffset = kRvaCountOffsetPe32;
      break;
    case kOptionalMagicPe32Plus:
      rvaCountOffset = kRvaCountOffsetPe32Plus;
      break;
    default:
      return false;
  }

  // The entry must lie inside the optional header as the COFF header sizes it, and inside the
  // count of entries the header declares.
  const int64_t entryOffset =
      rvaCountOffset + 4 + int64_t{kSecurityDirectoryIndex} * kDataDirectorySize;
  if (optionalSize < entryOffset + kDataDirectorySize) return false;
  if (!ReadAt(source, size, optionalOffset + rvaCountOffset, b, 4)) return false;
  if (LittleEndian(b, 4) <= kSecurityDirectoryIndex) return false;
  if (!ReadAt(source, size, optionalOffset + entryOffset, b, kDataDirectorySize)) return false;

  // Both are UInt32, so their sum cannot overflow in 64 bits.
  const int64_t tableOffset = LittleEndian(b, 4);
  const int64_t tableSize = LittleEndian(b + 4, 4);
  if (tableSize == 0 || tableOffset + tableSize != size) return false;
  table.offset = tableOffset;
  table.size = tableSize;
  return true;
}

}  // namespace payload
