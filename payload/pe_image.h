// The headers of a PE executable, walked once for every reader of one: the stub's lookup of its
// own certificate table (the Authenticode signature), and on the builder's side the checks of a
// stub and the resource writer, which build on the same view.
//
// The header is untrusted bytes like the rest of the file: every offset and size is checked
// against the stream's size before it is used, and a header that is damaged, cut short or lying
// is a result ("no certificate table", "no PE signature", ...), never an error.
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
inline constexpr int64_t kCoffNumberOfSectionsOffset = 2;       // UInt16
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

// Fields that only the builder reads and rewrites (sfxkit/pe/pe_resource_writer.h).
// Optional header (PE32), offsets from its start.
inline constexpr int64_t kOptSizeOfInitializedDataOffset = 8;
inline constexpr int64_t kOptSectionAlignmentOffset = 32;
inline constexpr int64_t kOptFileAlignmentOffset = 36;
inline constexpr int64_t kOptSizeOfImageOffset = 56;
inline constexpr int64_t kOptSizeOfHeadersOffset = 60;
inline constexpr int64_t kOptCheckSumOffset = 64;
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

// The fields of the COFF header and the optional header's magic, and where the headers lie.
struct TPeHeaders {
  int64_t coff = 0;  // offset of the COFF file header, right after "PE\0\0"
  uint16_t machine = 0;
  uint16_t sectionCount = 0;
  uint16_t optionalSize = 0;  // SizeOfOptionalHeader
  uint16_t characteristics = 0;
  int64_t optional = 0;  // offset of the optional header
  uint16_t optionalMagic = 0;

  // Where NumberOfRvaAndSizes sits in the optional header, as its magic says; 0 for a magic that
  // is neither PE32 nor PE32+.
  int64_t RvaCountOffset() const;
  // Offset of data directory entry index in the file (0 for an unknown magic).
  int64_t DataDirectoryOffset(uint32_t index) const;
  // The section table follows the optional header as the COFF header sizes it.
  int64_t SectionTable() const { return optional + optionalSize; }
};

// How far ReadPeHeaders got.
enum class TPeHeadersRead {
  kNoDosMagic,       // the file does not begin with "MZ"
  kNoPeSignature,    // the file ends before e_lfanew, or it points at no "PE\0\0"
  kCoffCutShort,     // the file ends inside the COFF header
  kNoOptionalMagic,  // the file ends before the optional header's magic
  kRead,             // every field of TPeHeaders is read
};

// Reads "MZ", e_lfanew, the signature it points at, the COFF header and the optional header's
// magic from source, each only when the stream holds all of its bytes; headers holds what was
// read before the walk stopped. Whether the magic is a known one, and whether the optional header
// fits in the file, is left to the caller. Moves the stream's position; throws only what the
// stream itself throws.
TPeHeadersRead ReadPeHeaders(runtime::TStream& source, TPeHeaders& headers);

// The UInt16 or UInt32 (width 2 or 4) at offset from the optional header's start, for headers
// that ReadPeHeaders read. False, value untouched, unless the optional header as the COFF header
// sizes it holds the field and so does the stream.
bool ReadOptionalHeaderField(runtime::TStream& source, const TPeHeaders& headers, int64_t offset,
                             int width, uint32_t& value);

// A data directory entry: a virtual address (a file offset for the security entry) and a size.
struct TDataDirectory {
  uint32_t address = 0;
  uint32_t size = 0;
};

// Data directory entry index, for headers that ReadPeHeaders read. False, entry untouched, unless
// the magic is PE32 or PE32+, NumberOfRvaAndSizes counts the entry, the optional header as the
// COFF header sizes it holds it, and so does the stream.
bool ReadDataDirectory(runtime::TStream& source, const TPeHeaders& headers, uint32_t index,
                       TDataDirectory& entry);

// One entry of the section table.
struct TSectionHeader {
  int64_t header = 0;  // offset of this IMAGE_SECTION_HEADER in the file
  uint32_t virtualSize = 0;
  uint32_t rva = 0;
  uint32_t rawSize = 0;
  uint32_t rawPointer = 0;
  uint32_t characteristics = 0;
  // What the loader maps: the virtual size, or the raw size when the linker left it zero.
  uint32_t MappedSize() const { return virtualSize != 0 ? virtualSize : rawSize; }
};

// Section index (from 0) of the table at headers.SectionTable(). False, section untouched, when
// the stream does not hold the whole entry; the count of sections is the caller's to check.
bool ReadSectionHeader(runtime::TStream& source, const TPeHeaders& headers, uint32_t index,
                       TSectionHeader& section);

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
