#include "sfxkit/pe/pe_resource_writer.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "payload/pe_image.h"

namespace sfxkit {
namespace {

struct TSection {
  int64_t header = 0;  // offset of its header in the file
  uint32_t virtualSize = 0;
  uint32_t rva = 0;
  uint32_t rawSize = 0;
  uint32_t rawPointer = 0;
  uint32_t characteristics = 0;
  // What the loader maps: the virtual size, or the raw size when the linker left it zero.
  uint32_t MappedSize() const { return virtualSize != 0 ? virtualSize : rawSize; }
};

struct TDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

// The headers of a PE32 image whose resource section can be rebuilt, checked on reading.
struct TImageLayout {
  int64_t optional = 0;  // offset of the optional header
  int64_t directories = 0;
  uint32_t rvaCount = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  std::vector<TSection> sections;
  size_t resources = 0;  // index of the resource section
  // Index of the relocation section that follows it, or sections.size() when none does.
  size_t relocations = 0;

  TDirectory Directory(const TByteView& v, uint32_t index) const {
    TDirectory d;
    if (index < rvaCount) {
      v.U32(directories + index * payload::kDataDirectorySize, d.rva);
      v.U32(directories + index * payload::kDataDirectorySize + 4, d.size);
    }
    return d;
  }
};

[[noreturn]] void Refuse(const std::string& why) { throw std::runtime_error(why); }

void ReadSections(const TByteView& v, TImageLayout& l, int64_t coff, int64_t optionalSize) {
  uint16_t count = 0;
  v.U16(coff + payload::kCoffNumberOfSectionsOffset, count);
  const int64_t table = l.optional + optionalSize;
  if (count == 0 || !v.Holds(table, count * payload::kSectionHeaderSize)) {
    Refuse("the stub's section table is empty or runs past the end of the file");
  }
  uint32_t headersSize = 0;
  v.U32(l.optional + payload::kOptSizeOfHeadersOffset, headersSize);
  for (uint16_t i = 0; i < count; ++i) {
    TSection s;
    s.header = table + i * payload::kSectionHeaderSize;
    v.U32(s.header + payload::kSectionVirtualSizeOffset, s.virtualSize);
    v.U32(s.header + payload::kSectionRvaOffset, s.rva);
    v.U32(s.header + payload::kSectionRawSizeOffset, s.rawSize);
    v.U32(s.header + payload::kSectionRawPointerOffset, s.rawPointer);
    v.U32(s.header + payload::kSectionCharacteristicsOffset, s.characteristics);
    if (s.rawSize != 0 && (!v.Holds(s.rawPointer, s.rawSize) || s.rawPointer < headersSize)) {
      Refuse("the stub's section " + std::to_string(i + 1) +
             " has raw data outside the file or inside its headers");
    }
    if (!l.sections.empty()) {
      const TSection& before = l.sections.back();
      if (s.rva < uint64_t{before.rva} + before.MappedSize()) {
        Refuse("the stub's sections are not in address order or overlap");
      }
    }
    l.sections.push_back(s);
  }
}

TImageLayout ReadLayout(const TBytes& image) {
  const TByteView v(image);
  TImageLayout l;
  uint32_t peOffset = 0;
  if (!v.Holds(0, 2) || std::memcmp(image.data(), payload::kDosMagic, 2) != 0 ||
      !v.U32(payload::kPeHeaderOffsetOffset, peOffset) ||
      !v.Holds(peOffset, payload::kPeSignatureSize) ||
      std::memcmp(image.data() + peOffset, payload::kPeSignature, payload::kPeSignatureSize) != 0) {
    Refuse("the stub is not a Windows executable (no MZ and PE headers)");
  }
  const int64_t coff = int64_t{peOffset} + payload::kPeSignatureSize;
  uint16_t optionalSize = 0, magic = 0;
  if (!v.Holds(coff, payload::kCoffHeaderSize) ||
      !v.U16(coff + payload::kCoffSizeOfOptionalHeaderOffset, optionalSize)) {
    Refuse("the stub's COFF header runs past the end of the file");
  }
  l.optional = coff + payload::kCoffHeaderSize;
  if (!v.Holds(l.optional, optionalSize) || !v.U16(l.optional, magic)) {
    Refuse("the stub's optional header runs past the end of the file");
  }
  if (magic != payload::kOptionalMagicPe32) {
    Refuse("the stub is not a 32-bit (PE32) Windows executable");
  }
  l.directories = payload::kRvaCountOffsetPe32 + 4 + l.optional;
  if (optionalSize < payload::kRvaCountOffsetPe32 + 4 ||
      !v.U32(l.optional + payload::kRvaCountOffsetPe32, l.rvaCount) ||
      l.rvaCount <= payload::kResourceDirectoryIndex ||
      payload::kRvaCountOffsetPe32 + 4 + int64_t{l.rvaCount} * payload::kDataDirectorySize >
          optionalSize) {
    Refuse("the stub's optional header has no resource directory entry");
  }
  v.U32(l.optional + payload::kOptSectionAlignmentOffset, l.sectionAlignment);
  v.U32(l.optional + payload::kOptFileAlignmentOffset, l.fileAlignment);
  const auto powerOfTwo = [](uint32_t x) { return x != 0 && (x & (x - 1)) == 0; };
  if (!powerOfTwo(l.fileAlignment) || !powerOfTwo(l.sectionAlignment) ||
      l.sectionAlignment < l.fileAlignment) {
    Refuse("the stub's section or file alignment is not a power of two");
  }
  ReadSections(v, l, coff, optionalSize);

  if (l.Directory(v, payload::kSecurityDirectoryIndex).size != 0) {
    Refuse(
        "the stub is signed, and changing its resources would break the signature; sign the "
        "self-extracting file after packing instead");
  }
  const TDirectory resources = l.Directory(v, payload::kResourceDirectoryIndex);
  if (resources.size == 0) Refuse("the stub has no resources to change");
  l.resources = l.sections.size();
  for (size_t i = 0; i < l.sections.size(); ++i) {
    if (l.sections[i].rva == resources.rva) l.resources = i;
  }
  if (l.resources == l.sections.size() || resources.size > l.sections[l.resources].MappedSize()) {
    Refuse("the stub's resource directory is not a section of its own");
  }
  // Only the relocations may follow, since they can move: nothing but their directory entry
  // refers to them.
  const TDirectory relocations = l.Directory(v, payload::kBaseRelocationDirectoryIndex);
  l.relocations = l.sections.size();
  const size_t after = l.sections.size() - 1 - l.resources;
  if (after > 1 ||
      (after == 1 && (relocations.size == 0 || l.sections.back().rva != relocations.rva ||
                      relocations.size > l.sections.back().MappedSize()))) {
    Refuse(
        "the stub's resource section is not its last section (only the relocations may "
        "follow it)");
  }
  if (after == 1) l.relocations = l.resources + 1;
  // In the file, too, these come last and nothing follows them.
  uint64_t fileEnd = 0, movableStart = l.sections[l.resources].rawPointer;
  for (size_t i = 0; i < l.sections.size(); ++i) {
    const TSection& s = l.sections[i];
    if (s.rawSize == 0) continue;
    fileEnd = std::max<uint64_t>(fileEnd, uint64_t{s.rawPointer} + s.rawSize);
    if (i < l.resources && uint64_t{s.rawPointer} + s.rawSize > movableStart) {
      Refuse("the stub's resource section is not at the end of the file");
    }
  }
  if (l.relocations < l.sections.size() &&
      l.sections[l.relocations].rawPointer <
          uint64_t{l.sections[l.resources].rawPointer} + l.sections[l.resources].rawSize) {
    Refuse("the stub's relocations do not follow its resources in the file");
  }
  if (fileEnd != image.size()) {
    Refuse("the stub has " +
           std::to_string(static_cast<int64_t>(image.size()) - static_cast<int64_t>(fileEnd)) +
           " bytes after its last section; give a stub without a payload");
  }
  // No other directory may point into the sections that are rebuilt or moved.
  for (uint32_t i = 0; i < l.rvaCount; ++i) {
    if (i == payload::kResourceDirectoryIndex || i == payload::kSecurityDirectoryIndex ||
        i == payload::kBaseRelocationDirectoryIndex) {
      continue;
    }
    const TDirectory d = l.Directory(v, i);
    if (d.size != 0 && uint64_t{d.rva} + d.size > l.sections[l.resources].rva) {
      Refuse("the stub's data directory " + std::to_string(i) +
             " points into its resource section or after it");
    }
  }
  // No relocation may apply to what is rebuilt or moved, wherever the relocations lie.
  if (relocations.size != 0) {
    const TSection* holder = nullptr;
    for (const TSection& s : l.sections) {
      if (relocations.rva >= s.rva &&
          uint64_t{relocations.rva} + relocations.size <= uint64_t{s.rva} + s.MappedSize()) {
        holder = &s;
      }
    }
    const uint64_t start =
        holder ? uint64_t{holder->rawPointer} + relocations.rva - holder->rva : 0;
    if (!holder || relocations.rva - holder->rva + uint64_t{relocations.size} > holder->rawSize) {
      Refuse("the stub's relocations lie outside its sections");
    }
    const TByteView blocks(image.data() + start, relocations.size);
    for (int64_t at = 0; at < static_cast<int64_t>(relocations.size);) {
      uint32_t page = 0, size = 0;
      if (!blocks.U32(at, page) || !blocks.U32(at + 4, size) ||
          size < payload::kRelocationBlockHeaderSize || !blocks.Holds(at, size)) {
        Refuse("the stub's relocations are damaged");
      }
      if (page >= l.sections[l.resources].rva) {
        Refuse("the stub has relocations inside its resource section or after it");
      }
      at += size;
    }
  }
  return l;
}

// The resource section's bytes that the file holds. The loader fills the rest of its virtual
// size with zeros, but resources are never laid out there, and taking the file's bytes only
// keeps a lying virtual size from costing memory.
TBytes SectionBytes(const TBytes& image, const TSection& s) {
  const uint32_t size = std::min(s.rawSize, s.MappedSize());
  return TBytes(image.begin() + s.rawPointer, image.begin() + s.rawPointer + size);
}

}  // namespace

std::vector<TResource> ReadResources(const TBytes& image) {
  const TImageLayout l = ReadLayout(image);
  const TSection& s = l.sections[l.resources];
  return ParseResourceSection(SectionBytes(image, s), s.rva);
}

TBytes ReplaceResources(const TBytes& image, const std::vector<TResource>& resources) {
  const TImageLayout l = ReadLayout(image);
  const TByteView v(image);
  const TSection& old = l.sections[l.resources];
  const TBytes section = BuildResourceSection(resources, old.rva);
  if (section.size() > (uint64_t{1} << 30)) Refuse("the stub's resources would exceed 1 GiB");
  const uint32_t newVirtual = static_cast<uint32_t>(section.size());
  const uint32_t newRaw = static_cast<uint32_t>(AlignUp(section.size(), l.fileAlignment));

  TBytes out(image.begin(), image.begin() + old.rawPointer);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(out.size() + (newRaw - newVirtual), 0);
  PutLittleEndian(out, static_cast<size_t>(old.header + payload::kSectionVirtualSizeOffset),
                  newVirtual, 4);
  PutLittleEndian(out, static_cast<size_t>(old.header + payload::kSectionRawSizeOffset), newRaw, 4);
  const auto putDirectory = [&](uint32_t index, uint32_t rva, uint32_t size) {
    const size_t at = static_cast<size_t>(l.directories + index * payload::kDataDirectorySize);
    PutLittleEndian(out, at, rva, 4);
    PutLittleEndian(out, at + 4, size, 4);
  };
  putDirectory(payload::kResourceDirectoryIndex, old.rva, newVirtual);

  uint64_t imageEnd = uint64_t{old.rva} + newVirtual;
  if (l.relocations < l.sections.size()) {
    const TSection& r = l.sections[l.relocations];
    const uint32_t rva = static_cast<uint32_t>(AlignUp(imageEnd, l.sectionAlignment));
    const uint32_t pointer = static_cast<uint32_t>(out.size());
    out.insert(out.end(), image.begin() + r.rawPointer, image.begin() + r.rawPointer + r.rawSize);
    PutLittleEndian(out, static_cast<size_t>(r.header + payload::kSectionRvaOffset), rva, 4);
    PutLittleEndian(out, static_cast<size_t>(r.header + payload::kSectionRawPointerOffset), pointer,
                    4);
    putDirectory(payload::kBaseRelocationDirectoryIndex, rva,
                 l.Directory(v, payload::kBaseRelocationDirectoryIndex).size);
    imageEnd = uint64_t{rva} + r.MappedSize();
  }
  PutLittleEndian(out, static_cast<size_t>(l.optional + payload::kOptSizeOfImageOffset),
                  AlignUp(imageEnd, l.sectionAlignment), 4);
  if (old.characteristics & payload::kSectionInitializedData) {
    uint32_t initialized = 0;
    v.U32(l.optional + payload::kOptSizeOfInitializedDataOffset, initialized);
    PutLittleEndian(out, static_cast<size_t>(l.optional + payload::kOptSizeOfInitializedDataOffset),
                    initialized - old.rawSize + newRaw, 4);
  }
  PutLittleEndian(out, static_cast<size_t>(l.optional + payload::kOptCheckSumOffset),
                  PeChecksum(out), 4);
  return out;
}

uint32_t PeChecksum(const TBytes& image) {
  const TByteView v(image);
  uint32_t peOffset = 0;
  int64_t checksumAt = -1;
  if (v.U32(payload::kPeHeaderOffsetOffset, peOffset)) {
    checksumAt = int64_t{peOffset} + payload::kPeSignatureSize + payload::kCoffHeaderSize +
                 payload::kOptCheckSumOffset;
  }
  const auto byteAt = [&](size_t i) -> uint32_t {
    const int64_t at = static_cast<int64_t>(i);
    if (i >= image.size() || (at >= checksumAt && at < checksumAt + 4)) return 0;
    return image[i];
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    sum += byteAt(i) | byteAt(i + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

}  // namespace sfxkit
