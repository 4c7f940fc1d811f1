/*
 * Rebuilds the resource section of a PE32 image held in memory and patches the header fields that
 * depend on its size. Reading and replacing both start at ReadLayout, whose steps run in a fixed
 * order because each uses what the earlier ones stored in TImageLayout: headers, sections, the
 * place of the resources, then references to them. The code after it slices the image by those
 * stored fields without checking them again. Replacing keeps the bytes in front of the resources,
 * appends the new section and the moved relocations, and patches the headers at their old offsets.
 * The checksum is computed last, since it covers all the other patched bytes.
 */
#include "sfxkit/pe/pe_resource_writer.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "payload/pe_image.h"
#include "runtime/memory_stream.h"

namespace sfxkit {
namespace {

using payload::TDataDirectory;
using payload::TSectionHeader;

// The headers of a PE32 image whose resource section can be rebuilt, checked on reading.
struct TImageLayout {
  payload::TPeHeaders headers;
  uint32_t rvaCount = 0;  // NumberOfRvaAndSizes; all of them lie inside the optional header
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  // The header's old total, from which ReplaceResources takes off the old raw size of the
  // resources and adds the new one.
  uint32_t initializedDataSize = 0;
  std::vector<TSectionHeader> sections;
  // When the relocations move, only the address of this entry changes; its size is written back as
  // it was read.
  TDataDirectory relocationDirectory;
  size_t resources = 0;  // index of the resource section
  // Index of the relocation section that follows it, or sections.size() when none does.
  size_t relocations = 0;
};

// The failing cases of the switch in ReadImageHeaders end in this call without a break, which
// works only because it never returns.
[[noreturn]] void Refuse(const std::string& why) { throw std::runtime_error(why); }

// The data directory entry index; zero when the header declares fewer entries.
TDataDirectory Directory(runtime::TStream& image, const TImageLayout& l, uint32_t index) {
  TDataDirectory d;
  payload::ReadDataDirectory(image, l.headers, index, d);
  return d;
}

// Collects the sections in table order and refuses the image at the first one that breaks an
// ordering or placement rule the later steps build on.
void ReadSections(runtime::TStream& image, const TByteView& v, TImageLayout& l) {
  const uint16_t count = l.headers.sectionCount;
  if (count == 0 || !v.Holds(l.headers.SectionTable(), count * payload::kSectionHeaderSize)) {
    Refuse("the stub's section table is empty or runs past the end of the file");
  }
  uint32_t headersSize = 0;
  payload::ReadOptionalHeaderField(image, l.headers, payload::kOptSizeOfHeadersOffset, 4,
                                   headersSize);
  for (uint16_t i = 0; i < count; ++i) {
    TSectionHeader s;
    payload::ReadSectionHeader(image, l.headers, i, s);
    if (s.rawSize != 0 && (!v.Holds(s.rawPointer, s.rawSize) || s.rawPointer < headersSize)) {
      Refuse("the stub's section " + std::to_string(i + 1) +
             " has raw data outside the file or inside its headers");
    }
    if (!l.sections.empty()) {
      const TSectionHeader& before = l.sections.back();
      // Added in 64 bits, since an address near 4 GiB plus a size would wrap in 32 bits and hide
      // an overlap. A section at 0x1000 with a mapped size of 0x2345 ends at 0x3345, so the next
      // may start at 0x4000 but not at 0x3000.
      if (s.rva < uint64_t{before.rva} + before.MappedSize()) {
        Refuse("the stub's sections are not in address order or overlap");
      }
    }
    l.sections.push_back(s);
  }
}

// The walk's headers, checked for a PE32 image with a resource directory entry and sound
// alignments.
void ReadImageHeaders(runtime::TStream& image, const TByteView& v, TImageLayout& l) {
  payload::TPeHeaders& h = l.headers;
  switch (payload::ReadPeHeaders(image, h)) {
    case payload::TPeHeadersRead::kNoDosMagic:
    case payload::TPeHeadersRead::kNoPeSignature:
      Refuse("the stub is not a Windows executable (no MZ and PE headers)");
    case payload::TPeHeadersRead::kCoffCutShort:
      Refuse("the stub's COFF header runs past the end of the file");
    case payload::TPeHeadersRead::kNoOptionalMagic:
      Refuse("the stub's optional header runs past the end of the file");
    case payload::TPeHeadersRead::kRead:
      break;
  }
  if (!v.Holds(h.optional, h.optionalSize)) {
    Refuse("the stub's optional header runs past the end of the file");
  }
  if (h.optionalMagic != payload::kOptionalMagicPe32) {
    Refuse("the stub is not a 32-bit (PE32) Windows executable");
  }
  // The declared entries must fit into the optional header before any of them is used, and the
  // product is taken in 64 bits so that a huge count cannot wrap. In a usual PE32 header, 16
  // entries of 8 bytes behind 96 fixed bytes need 224 bytes, which just fits an optional header of
  // 224.
  if (!payload::ReadOptionalHeaderField(image, h, payload::kRvaCountOffsetPe32, 4, l.rvaCount) ||
      l.rvaCount <= payload::kResourceDirectoryIndex ||
      payload::kRvaCountOffsetPe32 + 4 + int64_t{l.rvaCount} * payload::kDataDirectorySize >
          h.optionalSize) {
    Refuse("the stub's optional header has no resource directory entry");
  }
  payload::ReadOptionalHeaderField(image, h, payload::kOptSectionAlignmentOffset, 4,
                                   l.sectionAlignment);
  payload::ReadOptionalHeaderField(image, h, payload::kOptFileAlignmentOffset, 4, l.fileAlignment);
  payload::ReadOptionalHeaderField(image, h, payload::kOptSizeOfInitializedDataOffset, 4,
                                   l.initializedDataSize);
  // Clearing the lowest set bit of a power of two leaves nothing: 0x200 & 0x1FF is 0, while 0x300
  // & 0x2FF is 0x200. Zero would pass that test too, so it is ruled out first.
  const auto powerOfTwo = [](uint32_t x) { return x != 0 && (x & (x - 1)) == 0; };
  if (!powerOfTwo(l.fileAlignment) || !powerOfTwo(l.sectionAlignment) ||
      l.sectionAlignment < l.fileAlignment) {
    Refuse("the stub's section or file alignment is not a power of two");
  }
}

// Finds the resource section and the relocations after it, which must come last, in memory and
// in the file, with nothing after them.
void LocateMovableSections(runtime::TStream& image, int64_t fileSize, TImageLayout& l) {
  if (Directory(image, l, payload::kSecurityDirectoryIndex).size != 0) {
    Refuse(
        "the stub is signed, and changing its resources would break the signature; sign the "
        "self-extracting file after packing instead");
  }
  const TDataDirectory resources = Directory(image, l, payload::kResourceDirectoryIndex);
  if (resources.size == 0) Refuse("the stub has no resources to change");
  // The number of sections stands for "not found" until the loop meets a match.
  l.resources = l.sections.size();
  for (size_t i = 0; i < l.sections.size(); ++i) {
    // Only an exact match of the start address counts, because the section is later replaced as a
    // whole and anything lying in front of the tree would be lost.
    if (l.sections[i].rva == resources.address) l.resources = i;
  }
  if (l.resources == l.sections.size() || resources.size > l.sections[l.resources].MappedSize()) {
    Refuse("the stub's resource directory is not a section of its own");
  }
  // Only the relocations may follow, since they can move: nothing but their directory entry
  // refers to them.
  const TDataDirectory relocations = l.relocationDirectory =
      Directory(image, l, payload::kBaseRelocationDirectoryIndex);
  l.relocations = l.sections.size();
  // With five sections and the resources at index 3, this is 5 - 1 - 3 = 1, and that one section
  // has to be the relocations. The index was just checked to be below the size, so the subtraction
  // cannot wrap.
  const size_t after = l.sections.size() - 1 - l.resources;
  if (after > 1 ||
      (after == 1 && (relocations.size == 0 || l.sections.back().rva != relocations.address ||
                      relocations.size > l.sections.back().MappedSize()))) {
    Refuse(
        "the stub's resource section is not its last section (only the relocations may "
        "follow it)");
  }
  if (after == 1) l.relocations = l.resources + 1;
  // In the file, too, these come last and nothing follows them.
  uint64_t fileEnd = 0, movableStart = l.sections[l.resources].rawPointer;
  for (size_t i = 0; i < l.sections.size(); ++i) {
    const TSectionHeader& s = l.sections[i];
    if (s.rawSize == 0) continue;
    fileEnd = std::max<uint64_t>(fileEnd, uint64_t{s.rawPointer} + s.rawSize);
    // ReplaceResources keeps the file only up to the start of the resources and writes new bytes
    // from there on, so raw data of an earlier section reaching past that point would be cut off.
    if (i < l.resources && uint64_t{s.rawPointer} + s.rawSize > movableStart) {
      Refuse("the stub's resource section is not at the end of the file");
    }
  }
  // Skipped when no relocation section was found, as the index then equals the number of sections.
  // Resources at file offset 0x5000 with 0x600 raw bytes end at 0x5600, and the relocations must
  // not start before that.
  if (l.relocations < l.sections.size() &&
      l.sections[l.relocations].rawPointer <
          uint64_t{l.sections[l.resources].rawPointer} + l.sections[l.resources].rawSize) {
    Refuse("the stub's relocations do not follow its resources in the file");
  }
  // The sections counted here were checked to lie inside the file, so the difference is never
  // negative. A file of 0x6010 bytes whose last section ends at 0x6000 is refused for 16 extra
  // bytes.
  if (fileEnd != static_cast<uint64_t>(fileSize)) {
    Refuse("the stub has " + std::to_string(fileSize - static_cast<int64_t>(fileEnd)) +
           " bytes after its last section; give a stub without a payload");
  }
}

// Nothing but their own directory entries may refer to the sections that are rebuilt or moved:
// no other directory entry, and no relocation, wherever the relocations lie.
void CheckNothingRefersToMovable(runtime::TStream& image, const TBytes& bytes,
                                 const TImageLayout& l) {
  // The sections are in address order, so this one bound separates what stays from the resources
  // and the relocations behind them.
  const uint32_t movableRva = l.sections[l.resources].rva;
  for (uint32_t i = 0; i < l.rvaCount; ++i) {
    // The resource and relocation entries are rewritten to match the new layout, and an image with
    // a security entry that is not empty was already refused in LocateMovableSections.
    if (i == payload::kResourceDirectoryIndex || i == payload::kSecurityDirectoryIndex ||
        i == payload::kBaseRelocationDirectoryIndex) {
      continue;
    }
    const TDataDirectory d = Directory(image, l, i);
    // The end of the directory is tested, not its start, so one that only reaches over the bound
    // is refused too: 0x5FF0 with size 0x20 ends at 0x6010, past resources at 0x6000.
    if (d.size != 0 && uint64_t{d.address} + d.size > movableRva) {
      Refuse("the stub's data directory " + std::to_string(i) +
             " points into its resource section or after it");
    }
  }
  const TDataDirectory& relocations = l.relocationDirectory;
  if (relocations.size == 0) return;
  const TSectionHeader* holder = nullptr;
  // The relocations need not have a section of their own, so the one holding them is found by its
  // address range.
  for (const TSectionHeader& s : l.sections) {
    if (relocations.address >= s.rva &&
        uint64_t{relocations.address} + relocations.size <= uint64_t{s.rva} + s.MappedSize()) {
      holder = &s;
    }
  }
  // Turns the address into a file offset: in a section at RVA 0x7000 with raw pointer 0x5400, a
  // table at RVA 0x7010 starts at 0x5410.
  const uint64_t start =
      holder ? uint64_t{holder->rawPointer} + relocations.address - holder->rva : 0;
  // The match above went by mapped size, which can exceed what the file holds. The walk below
  // reads file bytes, so the table must also fit into the raw size.
  if (!holder || relocations.address - holder->rva + uint64_t{relocations.size} > holder->rawSize) {
    Refuse("the stub's relocations lie outside its sections");
  }
  const TByteView blocks(bytes.data() + start, relocations.size);
  for (int64_t at = 0; at < static_cast<int64_t>(relocations.size);) {
    uint32_t page = 0, size = 0;
    // A block starts with its page address and its own size, header included. Requiring at least a
    // header's size makes the walk move forward each time; a size of zero would otherwise loop
    // forever.
    if (!blocks.U32(at, page) || !blocks.U32(at + 4, size) ||
        size < payload::kRelocationBlockHeaderSize || !blocks.Holds(at, size)) {
      Refuse("the stub's relocations are damaged");
    }
    if (page >= movableRva) {
      Refuse("the stub has relocations inside its resource section or after it");
    }
    at += size;
  }
}

TImageLayout ReadLayout(const TBytes& bytes) {
  runtime::TMemoryStream image(bytes);
  const TByteView v(bytes);
  TImageLayout l;
  ReadImageHeaders(image, v, l);
  ReadSections(image, v, l);
  LocateMovableSections(image, static_cast<int64_t>(bytes.size()), l);
  CheckNothingRefersToMovable(image, bytes, l);
  return l;
}

// The resource section's bytes that the file holds. The loader fills the rest of its virtual
// size with zeros, but resources are never laid out there, and taking the file's bytes only
// keeps a lying virtual size from costing memory.
TBytes SectionBytes(const TBytes& image, const TSectionHeader& s) {
  // A raw size of 0x600 and a mapped size of 0x5A4 give 0x5A4 bytes, which leaves out the padding
  // in the file.
  const uint32_t size = std::min(s.rawSize, s.MappedSize());
  return TBytes(image.begin() + s.rawPointer, image.begin() + s.rawPointer + size);
}

// The PE checksum of image with the four bytes at checksumAt (the field itself) taken as zero:
// the 16-bit one's-complement sum of the file's words, plus the file's length.
uint32_t ChecksumLeavingOut(const TBytes& image, int64_t checksumAt) {
  // An index past the end reads as zero, so the last byte of a file of odd length is summed as a
  // word with a zero high byte.
  const auto byteAt = [&](size_t i) -> uint32_t {
    const int64_t at = static_cast<int64_t>(i);
    if (i >= image.size() || (at >= checksumAt && at < checksumAt + 4)) return 0;
    return image[i];
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    // Words are little-endian. The carry is folded back after each one, so the sum stays within 16
    // bits: 0xFFFF + 0x0002 is 0x10001, which folds to 0x0002.
    sum += byteAt(i) | byteAt(i + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The length is added after the folding and may carry the result beyond 16 bits: a sum of 0x1234
  // for a file of 0x20000 bytes gives 0x21234.
  return static_cast<uint32_t>(sum + image.size());
}

}  // namespace

std::vector<TResource> ReadResources(const TBytes& image) {
  const TImageLayout l = ReadLayout(image);
  const TSectionHeader& s = l.sections[l.resources];
  // The section's address goes along because data entries hold addresses in the loaded image, not
  // offsets into the section.
  return ParseResourceSection(SectionBytes(image, s), s.rva);
}

// The list is the complete new set: a resource of the old section that is to survive must be
// passed in again.
TBytes ReplaceResources(const TBytes& image, const std::vector<TResource>& resources) {
  const TImageLayout l = ReadLayout(image);
  const TSectionHeader& old = l.sections[l.resources];
  // Laid out for the old address, since the resource section itself does not move in memory; only
  // its size changes.
  const TBytes section = BuildResourceSection(resources, old.rva);
  // Must come before the casts below, which would cut off a larger size.
  if (section.size() > (uint64_t{1} << 30)) Refuse("the stub's resources would exceed 1 GiB");
  const uint32_t newVirtual = static_cast<uint32_t>(section.size());
  // A section of 0x1234 bytes with a file alignment of 0x200 takes 0x1400 raw bytes, 0x1CC of them
  // padding. The virtual size stays at the exact 0x1234.
  const uint32_t newRaw = static_cast<uint32_t>(AlignUp(section.size(), l.fileAlignment));
  const int64_t optional = l.headers.optional;

  // The headers are part of this prefix and keep their places, so header offsets found in the old
  // image are also right for out.
  TBytes out(image.begin(), image.begin() + old.rawPointer);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(out.size() + (newRaw - newVirtual), 0);
  PutLittleEndian(out, static_cast<size_t>(old.header + payload::kSectionVirtualSizeOffset),
                  newVirtual, 4);
  PutLittleEndian(out, static_cast<size_t>(old.header + payload::kSectionRawSizeOffset), newRaw, 4);
  // The relocation entry is written only when a relocation section was found. That takes an entry
  // with a nonzero size, so the header does have a slot for it.
  const auto putDirectory = [&](uint32_t index, uint32_t rva, uint32_t size) {
    const size_t at = static_cast<size_t>(l.headers.DataDirectoryOffset(index));
    PutLittleEndian(out, at, rva, 4);
    PutLittleEndian(out, at + 4, size, 4);
  };
  putDirectory(payload::kResourceDirectoryIndex, old.rva, newVirtual);

  uint64_t imageEnd = uint64_t{old.rva} + newVirtual;
  if (l.relocations < l.sections.size()) {
    const TSectionHeader& r = l.sections[l.relocations];
    // New resources at 0x6000 with 0x1234 bytes end at 0x7234, so with a section alignment of
    // 0x1000 the relocations go to 0x8000.
    const uint32_t rva = static_cast<uint32_t>(AlignUp(imageEnd, l.sectionAlignment));
    // Taken before the append, while the size of out is still the offset at which the relocations
    // will start.
    const uint32_t pointer = static_cast<uint32_t>(out.size());
    // The blocks are copied unchanged: they name pages below the resources, as checked in
    // CheckNothingRefersToMovable, and those pages do not move.
    out.insert(out.end(), image.begin() + r.rawPointer, image.begin() + r.rawPointer + r.rawSize);
    PutLittleEndian(out, static_cast<size_t>(r.header + payload::kSectionRvaOffset), rva, 4);
    PutLittleEndian(out, static_cast<size_t>(r.header + payload::kSectionRawPointerOffset), pointer,
                    4);
    putDirectory(payload::kBaseRelocationDirectoryIndex, rva, l.relocationDirectory.size);
    imageEnd = uint64_t{rva} + r.MappedSize();
  }
  // The image ends with its last section, rounded up: relocations at 0x8000 with a mapped size of
  // 0x1A0 end at 0x81A0, which gives 0x9000.
  PutLittleEndian(out, static_cast<size_t>(optional + payload::kOptSizeOfImageOffset),
                  AlignUp(imageEnd, l.sectionAlignment), 4);
  // The total is corrected only if the section is flagged as counting towards it. From 0x3000, an
  // old raw size of 0x600 and a new one of 0x1400 give 0x3E00.
  if (old.characteristics & payload::kSectionInitializedData) {
    PutLittleEndian(out, static_cast<size_t>(optional + payload::kOptSizeOfInitializedDataOffset),
                    l.initializedDataSize - old.rawSize + newRaw, 4);
  }
  const int64_t checksumAt = optional + payload::kOptCheckSumOffset;
  PutLittleEndian(out, static_cast<size_t>(checksumAt), ChecksumLeavingOut(out, checksumAt), 4);
  return out;
}

// Reads just the headers and does not go through ReadLayout, so it also takes images that the
// writer refuses, such as signed or 64-bit ones.
uint32_t PeChecksum(const TBytes& image) {
  runtime::TMemoryStream stream(image);
  payload::TPeHeaders headers;
  // Without a COFF header there is no checksum field to leave out.
  const int64_t checksumAt =
      payload::ReadPeHeaders(stream, headers) >= payload::TPeHeadersRead::kNoOptionalMagic
          ? headers.optional + payload::kOptCheckSumOffset
          : -1;
  return ChecksumLeavingOut(image, checksumAt);
}

}  // namespace sfxkit
