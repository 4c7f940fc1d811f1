// Finds the certificate table (the Authenticode signature) of a PE executable: the security
// entry, index 4, of the optional header's data directories. Signing tools append the table at
// the very end of the file, after any payload, and record its file offset and size there.
//
// The header is untrusted bytes like the rest of the file: every offset and size is checked
// against the stream's size before it is used, and a header that is damaged, cut short or lying
// is simply "no certificate table", never an error.
#ifndef SFX_PAYLOAD_PE_IMAGE_H_
#define SFX_PAYLOAD_PE_IMAGE_H_

#include <cstdint>

#include "runtime/stream.h"

namespace payload {

inline constexpr uint8_t kDosMagic[2] = {'M', 'Z'};
// e_lfanew: UInt32 offset of the "PE\0\0" signature.
inline constexpr int64_t kPeHeaderOffsetOffset = 0x3C;
inline constexpr uint8_t kPeSignature[4] = {'P', 'E', 0, 0};
inline constexpr int64_t kPeSignatureSize = 4;

// COFF file header, right after the signature.
inline constexpr int64_t kCoffHeaderSize = 20;
inline constexpr int64_t kCoffMachineOffset = 0;                // UInt16
inline constexpr int64_t kCoffSizeOfOptionalHeaderOffset = 16;  // UInt16
inline constexpr int64_t kCoffCharacteristicsOffset = 18;       // UInt16
inline constexpr uint16_t kMachineI386 = 0x14c;
inline constexpr uint16_t kMachineAmd64 = 0x8664;
inline constexpr uint16_t kCharacteristicExecutable = 0x0002;  // IMAGE_FILE_EXECUTABLE_IMAGE
inline constexpr uint16_t kCharacteristicDll = 0x2000;         // IMAGE_FILE_DLL

// Optional header: its magic tells the two layouts apart, which differ in where
// NumberOfRvaAndSizes and the data directories sit.
inline constexpr uint16_t kOptionalMagicPe32 = 0x10b;
inline constexpr uint16_t kOptionalMagicPe32Plus = 0x20b;
// UInt16 Subsystem, at the same place in both layouts.
inline constexpr int64_t kSubsystemOffset = 68;
inline constexpr uint16_t kSubsystemWindowsGui = 2;
inline constexpr uint16_t kSubsystemWindowsConsole = 3;
inline constexpr int64_t kRvaCountOffsetPe32 = 92;       // UInt32 NumberOfRvaAndSizes
inline constexpr int64_t kRvaCountOffsetPe32Plus = 108;  // the data directories follow it
inline constexpr int64_t kDataDirectorySize = 8;         // UInt32 address, UInt32 size
// The security entry holds a file offset, not a virtual address as the other entries do.
inline constexpr uint32_t kSecurityDirectoryIndex = 4;

// The fields the builder's resource writer rewrites (sfxkit/pe/pe_resource_writer.h).
// Optional header (PE32), offsets from its start.
inline constexpr int64_t kOptSizeOfInitializedDataOffset = 8;
inline constexpr int64_t kOptSectionAlignmentOffset = 32;
inline constexpr int64_t kOptFileAlignmentOffset = 36;
inline constexpr int64_t kOptSizeOfImageOffset = 56;
inline constexpr int64_t kOptSizeOfHeadersOffset = 60;
inline constexpr int64_t kOptCheckSumOffset = 64;
inline constexpr int64_t kCoffNumberOfSectionsOffset = 2;
// Data directory entries by index.
inline constexpr uint32_t kResourceDirectoryIndex = 2;
inline constexpr uint32_t kBaseRelocationDirectoryIndex = 5;
// IMAGE_SECTION_HEADER: 8 name bytes, UInt32 virtual size, RVA, raw size, raw pointer, ...,
// UInt32 characteristics at 36.
inline constexpr int64_t kSectionHeaderSize = 40;
inline constexpr int64_t kSectionVirtualSizeOffset = 8;
inline constexpr int64_t kSectionRvaOffset = 12;
inline constexpr int64_t kSectionRawSizeOffset = 16;
inline constexpr int64_t kSectionRawPointerOffset = 20;
inline constexpr int64_t kSectionCharacteristicsOffset = 36;
inline constexpr uint32_t kSectionInitializedData = 0x40;
// A base-relocation block: UInt32 page RVA, UInt32 block size (with this header).
inline constexpr int64_t kRelocationBlockHeaderSize = 8;

// Signing puts the table on an 8-byte boundary, padding the file with zero bytes first.
inline constexpr int64_t kCertificateTableAlignment = 8;
inline constexpr int64_t kMaxSigningPadding = kCertificateTableAlignment - 1;

struct TCertificateTable {
  int64_t offset = 0;
  int64_t size = 0;
};

// True when source is a PE image (PE32 or PE32+) whose security entry is present, non-empty and
// describes a table that ends exactly at the end of the stream, the only place signing puts it;
// table then holds its offset and size. False for anything else; table is then untouched.
// Moves the stream's position; throws only what the stream itself throws.
bool FindCertificateTable(runtime::TStream& source, TCertificateTable& table);

}  // namespace payload

#endif  // SFX_PAYLOAD_PE_IMAGE_H_
