// Reading and replacing the resources of a PE32 executable (the stub) on the builder's side.
//
// The stub's bytes are untrusted like any input: every header field, offset and size is checked
// against the file before it is used. The writer rebuilds the resource section in place and moves
// what follows it, which it allows to be the base-relocation section only (a section nothing
// refers to but its data directory entry); then it fixes the section table, the image size, the
// size of initialised data, the two data directory entries and the header checksum. Every other
// byte of the image stays as it was.
#ifndef SFX_SFXKIT_PE_PE_RESOURCE_WRITER_H_
#define SFX_SFXKIT_PE_PE_RESOURCE_WRITER_H_

#include <cstdint>
#include <vector>

#include "payload/pe_image.h"
#include "sfxkit/pe/byte_buffer.h"
#include "sfxkit/pe/resource_section.h"

namespace sfxkit {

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

#endif  // SFX_SFXKIT_PE_PE_RESOURCE_WRITER_H_
