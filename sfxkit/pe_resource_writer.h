// Reading and replacing the resources of a PE32 executable (the stub) on the builder's side.
//
// The stub's bytes are untrusted like any input: every header field, offset and size is checked
// against the file before it is used. The writer rebuilds the resource section in place and moves
// what follows it, which it allows to be the base-relocation section only (a section nothing
// refers to but its data directory entry); then it fixes the section table, the image size, the
// size of initialised data, the two data directory entries and the header checksum. Every other
// byte of the image stays as it was.
#ifndef SFX_SFXKIT_PE_RESOURCE_WRITER_H_
#define SFX_SFXKIT_PE_RESOURCE_WRITER_H_

#include <cstdint>
#include <vector>

#include "sfxkit/byte_buffer.h"
#include "sfxkit/resource_section.h"

namespace sfxkit {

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

// The resources of image, in tree order. Throws std::runtime_error with one sentence (no full
// stop) when image is not a PE32 image whose resources sfxkit can rewrite: see
// ReplaceResources.
std::vector<TResource> ReadResources(const TBytes& image);

// image with its resource section rebuilt from resources. Throws std::runtime_error with one
// sentence (no full stop) when image is not a PE32 image, when a header, the section table, the
// resource tree or the relocations are damaged, when the resource section is not the last one
// but for the relocations, when something else lies in or after it, and when the image is signed
// or carries bytes after its last section.
TBytes ReplaceResources(const TBytes& image, const std::vector<TResource>& resources);

// The PE header checksum of image as the linker and Windows (CheckSumMappedFile) compute it:
// the 16-bit one's-complement sum of the file with its checksum field taken as zero, plus the
// file's length.
uint32_t PeChecksum(const TBytes& image);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PE_RESOURCE_WRITER_H_
