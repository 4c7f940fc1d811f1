/*
 * Walks the headers of a PE executable in a seekable stream, copying each piece into a small stack
 * buffer and decoding its little-endian fields. ReadPeHeaders has to succeed first, because the
 * lookups of optional header fields, data directories and sections compute their file offsets from
 * the TPeHeaders it fills. Reads go through one bounds-checked helper that seeks each time, so a
 * file that ends early gives a result value and no call relies on the stream's earlier position.
 * FindCertificateTable chains these steps.
 */
#include "payload/pe_image.h"

#include <cstring>

#include "runtime/little_endian.h"

namespace payload {

namespace {

// Reads count bytes at offset when the stream holds all of them; false, reading nothing,
// otherwise.
bool ReadAt(runtime::TStream& source, int64_t offset, void* out, int64_t count) {
  const int64_t size = source.Size();
  // Subtracting only after offset <= size is known avoids the overflow that offset + count could
  // hit. With size 100, offset 98 and count 4, 2 < 4 refuses the read.
  if (offset < 0 || offset > size || size - offset < count) return false;
  source.SetPosition(offset);
  source.ReadBuffer(out, static_cast<size_t>(count));
  return true;
}

uint32_t LittleEndian(const uint8_t* b, int width) {
  return static_cast<uint32_t>(runtime::LoadLittleEndian(b, width));
}

}  // namespace

int64_t TPeHeaders::RvaCountOffset() const {
  switch (optionalMagic) {
    case kOptionalMagicPe32:
      return kRvaCountOffsetPe32;
    case kOptionalMagicPe32Plus:
      return kRvaCountOffsetPe32Plus;
    default:
      // 0 can stand for "unknown" because the magic itself occupies offset 0 of the optional
      // header.
      return 0;
  }
}

int64_t TPeHeaders::DataDirectoryOffset(uint32_t index) const {
  const int64_t rvaCountOffset = RvaCountOffset();
  if (rvaCountOffset == 0) return 0;
  // The 4 skips the count field itself. Entry 4 lies 92 + 4 + 32 = 128 bytes into a PE32 optional
  // header, and 144 into a PE32+ one.
  return optional + rvaCountOffset + 4 + int64_t{index} * kDataDirectorySize;
}

TPeHeadersRead ReadPeHeaders(runtime::TStream& source, TPeHeaders& headers) {
  // Reused for every read below, so it must be as large as the biggest of them, the COFF header.
  uint8_t b[kCoffHeaderSize];
  if (!ReadAt(source, 0, b, 2) || std::memcmp(b, kDosMagic, 2) != 0) {
    return TPeHeadersRead::kNoDosMagic;
  }
  if (!ReadAt(source, kPeHeaderOffsetOffset, b, 4)) return TPeHeadersRead::kNoPeSignature;
  // Widened from unsigned 32 bits, so it cannot be negative; ReadAt turns down a value past the
  // end.
  const int64_t peOffset = LittleEndian(b, 4);
  if (!ReadAt(source, peOffset, b, kPeSignatureSize) ||
      std::memcmp(b, kPeSignature, kPeSignatureSize) != 0) {
    return TPeHeadersRead::kNoPeSignature;
  }
  headers.coff = peOffset + kPeSignatureSize;
  if (!ReadAt(source, headers.coff, b, kCoffHeaderSize)) return TPeHeadersRead::kCoffCutShort;
  headers.machine = static_cast<uint16_t>(LittleEndian(b + kCoffMachineOffset, 2));
  headers.sectionCount = static_cast<uint16_t>(LittleEndian(b + kCoffNumberOfSectionsOffset, 2));
  headers.optionalSize =
      static_cast<uint16_t>(LittleEndian(b + kCoffSizeOfOptionalHeaderOffset, 2));
  headers.characteristics = static_cast<uint16_t>(LittleEndian(b + kCoffCharacteristicsOffset, 2));
  headers.optional = headers.coff + kCoffHeaderSize;
  if (!ReadAt(source, headers.optional, b, 2)) return TPeHeadersRead::kNoOptionalMagic;
  headers.optionalMagic = static_cast<uint16_t>(LittleEndian(b, 2));
  return TPeHeadersRead::kRead;
}

bool ReadOptionalHeaderField(runtime::TStream& source, const TPeHeaders& headers, int64_t offset,
                             int width, uint32_t& value) {
  uint8_t b[4];
  // A 2-byte field at offset 68 needs an optionalSize of at least 70. The buffer limits width to
  // 4.
  if (offset < 0 || offset + width > headers.optionalSize ||
      !ReadAt(source, headers.optional + offset, b, width)) {
    return false;
  }
  value = LittleEndian(b, width);
  return true;
}

bool ReadDataDirectory(runtime::TStream& source, const TPeHeaders& headers, uint32_t index,
                       TDataDirectory& entry) {
  const int64_t rvaCountOffset = headers.RvaCountOffset();
  const int64_t entryOffset = rvaCountOffset + 4 + int64_t{index} * kDataDirectorySize;
  uint32_t rvaCount = 0;
  uint8_t b[kDataDirectorySize];
  // The unknown magic is ruled out first, since entryOffset means nothing then. A count of 4
  // covers indexes 0 to 3, so index 4 needs at least 5.
  if (rvaCountOffset == 0 || headers.optionalSize < entryOffset + kDataDirectorySize ||
      !ReadOptionalHeaderField(source, headers, rvaCountOffset, 4, rvaCount) || rvaCount <= index ||
      !ReadAt(source, headers.optional + entryOffset, b, kDataDirectorySize)) {
    return false;
  }
  entry.address = LittleEndian(b, 4);
  entry.size = LittleEndian(b + 4, 4);
  return true;
}

bool ReadSectionHeader(runtime::TStream& source, const TPeHeaders& headers, uint32_t index,
                       TSectionHeader& section) {
  const int64_t at = headers.SectionTable() + int64_t{index} * kSectionHeaderSize;
  uint8_t b[kSectionHeaderSize];
  if (!ReadAt(source, at, b, kSectionHeaderSize)) return false;
  section.header = at;
  section.virtualSize = LittleEndian(b + kSectionVirtualSizeOffset, 4);
  section.rva = LittleEndian(b + kSectionRvaOffset, 4);
  section.rawSize = LittleEndian(b + kSectionRawSizeOffset, 4);
  section.rawPointer = LittleEndian(b + kSectionRawPointerOffset, 4);
  section.characteristics = LittleEndian(b + kSectionCharacteristicsOffset, 4);
  return true;
}

bool FindCertificateTable(runtime::TStream& source, TCertificateTable& table) {
  TPeHeaders headers;
  TDataDirectory entry;
  if (ReadPeHeaders(source, headers) != TPeHeadersRead::kRead ||
      !ReadDataDirectory(source, headers, kSecurityDirectoryIndex, entry)) {
    return false;
  }
  // Both are UInt32, so their sum cannot overflow in 64 bits.
  const int64_t tableOffset = entry.address;
  const int64_t tableSize = entry.size;
  // Equality also proves that the table lies inside the file: in 10000 bytes, offset 9000 with
  // size 1000 passes, while size 992 does not.
  if (tableSize == 0 || tableOffset + tableSize != source.Size()) return false;
  table.offset = tableOffset;
  table.size = tableSize;
  return true;
}

}  // namespace payload
