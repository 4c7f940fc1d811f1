// Builds and alters PE headers for tests of signed self-extracting files: a minimal image whose
// header is sound, the place of its security entry, and signing as the tools lay it out (zero
// padding, then a certificate table at the end, recorded in the security entry).
//
//   TBytes file = testsupport::MinimalPeImage();   // the stub
//   ...append a payload...
//   testsupport::AppendCertificateTable(file, 3);  // 3 zero bytes, then the table
//
// Header-only. The functions that take an existing image expect its header to be sound.
#ifndef SFX_TESTS_SUPPORT_PE_BUILDER_H_
#define SFX_TESTS_SUPPORT_PE_BUILDER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/little_endian.h"

namespace testsupport {

using TBytes = std::vector<uint8_t>;

inline void PutLe(TBytes& b, size_t at, uint64_t v, int width) {
  runtime::StoreLittleEndian(v, b.data() + at, width);
}
inline uint64_t GetLe(const TBytes& b, size_t at, int width) {
  return runtime::LoadLittleEndian(b.data() + at, width);
}

inline constexpr size_t kPeOffset = 0x40;
inline constexpr size_t kOptionalHeaderOffset = kPeOffset + 4 + 20;

// "MZ", e_lfanew 0x40, "PE\0\0", a COFF header for i386 (an executable image) and an optional
// header of the given kind for the Windows GUI subsystem with rvaCount data directories (all
// zero), no sections; then filler bytes up to size. sfxkit takes it as a stub.
inline TBytes MinimalPeImage(bool pe32Plus = false, uint32_t rvaCount = 16, size_t size = 0x200) {
  const size_t rvaCountAt = pe32Plus ? 108 : 92;
  const size_t optionalSize = rvaCountAt + 4 + 8 * size_t{rvaCount};
  TBytes b(std::max(size, kOptionalHeaderOffset + optionalSize), 0);
  b[0] = 'M';
  b[1] = 'Z';
  PutLe(b, 0x3C, kPeOffset, 4);
  b[kPeOffset] = 'P';
  b[kPeOffset + 1] = 'E';
  PutLe(b, kPeOffset + 4, pe32Plus ? 0x8664 : 0x14c, 2);  // Machine
  PutLe(b, kPeOffset + 4 + 16, optionalSize, 2);          // SizeOfOptionalHeader
  PutLe(b, kPeOffset + 4 + 18, 0x0102, 2);                // Characteristics: executable, 32-bit
  PutLe(b, kOptionalHeaderOffset, pe32Plus ? 0x20b : 0x10b, 2);
  PutLe(b, kOptionalHeaderOffset + 68, 2, 2);  // Subsystem: Windows GUI
  PutLe(b, kOptionalHeaderOffset + rvaCountAt, rvaCount, 4);
  for (size_t i = kOptionalHeaderOffset + optionalSize; i < b.size(); ++i) {
    b[i] = static_cast<uint8_t>(0x90 + i % 7);  // never zero: no padding is mistaken for it
  }
  return b;
}

// Offset of data directory 4 (security) in an image with a sound header.
inline size_t SecurityEntryOffset(const TBytes& image) {
  size_t optional = static_cast<size_t>(GetLe(image, 0x3C, 4)) + 4 + 20;
  bool plus = GetLe(image, optional, 2) == 0x20b;
  return optional + (plus ? 112 : 96) + 4 * 8;
}

inline void SetSecurityEntry(TBytes& image, uint32_t offset, uint32_t size) {
  size_t at = SecurityEntryOffset(image);
  PutLe(image, at, offset, 4);
  PutLe(image, at + 4, size, 4);
}

// Signs file as the tools lay it out: padding zero bytes, then a certificate table of tableSize
// bytes (a WIN_CERTIFICATE header and non-zero filler) recorded in the security entry.
inline void AppendCertificateTable(TBytes& file, size_t padding, size_t tableSize = 0x2F8) {
  file.insert(file.end(), padding, 0);
  const size_t offset = file.size();
  file.resize(offset + tableSize);
  for (size_t i = 0; i < tableSize; ++i) file[offset + i] = static_cast<uint8_t>(0x30 + i % 61);
  if (tableSize >= 8) {
    PutLe(file, offset, tableSize, 4);   // dwLength
    PutLe(file, offset + 4, 0x0200, 2);  // wRevision
    PutLe(file, offset + 6, 0x0002, 2);  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
  }
  SetSecurityEntry(file, static_cast<uint32_t>(offset), static_cast<uint32_t>(tableSize));
}

}  // namespace testsupport

#endif  // SFX_TESTS_SUPPORT_PE_BUILDER_H_
