#include "payload/pe_image.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/memory_stream.h"
#include "tests/runtime/chunked_stream.h"
#include "tests/support/pe_builder.h"

namespace {

using testsupport::TBytes;

constexpr size_t kTableSize = 0x2F8;

// A stub image with 100 bytes of payload after it, signed with no padding.
TBytes Signed(bool pe32Plus = false, uint32_t rvaCount = 16) {
  TBytes file = testsupport::MinimalPeImage(pe32Plus, rvaCount);
  file.insert(file.end(), 100, 0x5A);
  testsupport::AppendCertificateTable(file, 0, kTableSize);
  return file;
}

TBytes With(TBytes file, size_t at, uint64_t value, int width) {
  testsupport::PutLe(file, at, value, width);
  return file;
}

TBytes WithEntry(TBytes file, uint64_t offset, uint64_t size) {
  testsupport::SetSecurityEntry(file, static_cast<uint32_t>(offset), static_cast<uint32_t>(size));
  return file;
}

constexpr size_t kCoffSizeOfOptional = testsupport::kPeOffset + 4 + 16;
constexpr size_t kOptionalMagic = testsupport::kOptionalHeaderOffset;
constexpr size_t kRvaCountPe32 = testsupport::kOptionalHeaderOffset + 92;

TEST(PeImageTest, CertificateTableTable) {
  const TBytes good = Signed();
  const int64_t tableOffset = static_cast<int64_t>(good.size() - kTableSize);
  const int64_t size = static_cast<int64_t>(good.size());
  const struct {
    const char* name;
    std::function<TBytes()> build;
    bool found;
    int64_t offset;
  } cases[] = {
      {"PE32", [&] { return good; }, true, tableOffset},
      {"PE32+", [] { return Signed(true); }, true,
       static_cast<int64_t>(Signed(true).size() - kTableSize)},
      {"five data directories are enough", [] { return Signed(false, 5); }, true,
       static_cast<int64_t>(Signed(false, 5).size() - kTableSize)},
      {"four data directories", [] { return Signed(false, 4); }, false, 0},
      {"NumberOfRvaAndSizes 4 in a full header", [&] { return With(good, kRvaCountPe32, 4, 4); },
       false, 0},
      {"no MZ", [&] { return With(good, 0, 'X', 1); }, false, 0},
      {"e_lfanew past the end", [&] { return With(good, 0x3C, size + 10, 4); }, false, 0},
      {"e_lfanew 0xFFFFFFFF", [&] { return With(good, 0x3C, 0xFFFFFFFF, 4); }, false, 0},
      {"e_lfanew at no signature", [&] { return With(good, 0x3C, 0x44, 4); }, false, 0},
      {"optional magic of a ROM image", [&] { return With(good, kOptionalMagic, 0x107, 2); }, false,
       0},
      {"optional header sized without entry 4",
       [&] { return With(good, kCoffSizeOfOptional, 92 + 4 + 4 * 8, 2); }, false, 0},
      {"optional header sized 0", [&] { return With(good, kCoffSizeOfOptional, 0, 2); }, false, 0},
      {"file ends inside the optional header",
       [&] {
         return TBytes(good.begin(), good.begin() + testsupport::kOptionalHeaderOffset + 100);
       },
       false, 0},
      {"file ends inside the COFF header",
       [&] { return TBytes(good.begin(), good.begin() + testsupport::kPeOffset + 10); }, false, 0},
      {"shorter than a DOS header",
       [] {
         return TBytes{'M', 'Z', 0};
       },
       false, 0},
      {"empty", [] { return TBytes{}; }, false, 0},
      {"size 0", [&] { return WithEntry(good, tableOffset, 0); }, false, 0},
      {"no entry (offset and size 0)", [&] { return WithEntry(good, 0, 0); }, false, 0},
      {"table ends before the file's end",
       [&] { return WithEntry(good, tableOffset, kTableSize - 1); }, false, 0},
      {"table ends past the file's end",
       [&] { return WithEntry(good, tableOffset, kTableSize + 1); }, false, 0},
      {"offset past the end", [&] { return WithEntry(good, size + 8, 8); }, false, 0},
      {"offset + size wraps to the file's size in 32 bits",
       [&] { return WithEntry(good, 0xFFFFFFF8u, size + 8); }, false, 0},
      {"both at their maximum", [&] { return WithEntry(good, 0xFFFFFFFF, 0xFFFFFFFF); }, false, 0},
      {"a table the whole file long", [&] { return WithEntry(good, 0, size); }, true, 0},
  };
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{1} << 20}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      TBytes file = c.build();
      testsupport::TChunkedStream source(file, chunk);
      payload::TCertificateTable table{-1, -1};
      bool found = payload::FindCertificateTable(source, table);
      EXPECT_EQ(found, c.found);
      if (found != c.found) continue;
      if (c.found) {
        EXPECT_EQ(table.offset, c.offset);
        EXPECT_EQ(table.offset + table.size, static_cast<int64_t>(file.size()));
      } else {
        EXPECT_EQ(table.offset, -1) << "table touched";
      }
    }
  }
}

// The walk the certificate lookup and the builder's readers share: where it stops on a file cut
// short or damaged, what it reads from a sound one, and the bounds of the fields read after it.
TEST(PeImageTest, HeaderWalkStopsWhereTheHeadersDo) {
  using payload::TPeHeadersRead;
  const TBytes good = testsupport::MinimalPeImage();
  const auto cut = [&](size_t size) { return TBytes(good.begin(), good.begin() + size); };
  const size_t coff = testsupport::kPeOffset + 4;
  const struct {
    const char* name;
    TBytes file;
    TPeHeadersRead read;
  } cases[] = {
      {"empty", {}, TPeHeadersRead::kNoDosMagic},
      {"no MZ", With(good, 1, 'X', 1), TPeHeadersRead::kNoDosMagic},
      {"ends inside e_lfanew", cut(0x3E), TPeHeadersRead::kNoPeSignature},
      {"ends inside the signature", cut(testsupport::kPeOffset + 3),
       TPeHeadersRead::kNoPeSignature},
      {"e_lfanew at no signature", With(good, 0x3C, 0x44, 4), TPeHeadersRead::kNoPeSignature},
      {"ends inside the COFF header", cut(coff + 19), TPeHeadersRead::kCoffCutShort},
      {"ends before the optional magic", cut(coff + 21), TPeHeadersRead::kNoOptionalMagic},
      {"ends after the optional magic", cut(coff + 22), TPeHeadersRead::kRead},
      {"an unknown magic is read", With(good, kOptionalMagic, 0x107, 2), TPeHeadersRead::kRead},
  };
  for (size_t chunk : {size_t{1}, size_t{7}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      testsupport::TChunkedStream source(c.file, chunk);
      payload::TPeHeaders headers;
      EXPECT_EQ(payload::ReadPeHeaders(source, headers), c.read);
    }
  }

  testsupport::TChunkedStream source(With(good, coff + 2, 3, 2), 7);
  payload::TPeHeaders h;
  ASSERT_EQ(payload::ReadPeHeaders(source, h), TPeHeadersRead::kRead);
  EXPECT_EQ(h.coff, static_cast<int64_t>(coff));
  EXPECT_EQ(h.machine, 0x14c);
  EXPECT_EQ(h.sectionCount, 3);
  EXPECT_EQ(h.optionalSize, 92 + 4 + 16 * 8);
  EXPECT_EQ(h.characteristics, 0x0102);
  EXPECT_EQ(h.optional, static_cast<int64_t>(testsupport::kOptionalHeaderOffset));
  EXPECT_EQ(h.optionalMagic, 0x10b);
  EXPECT_EQ(h.SectionTable(), h.optional + h.optionalSize);

  // A field is read only inside the optional header as the COFF header sizes it.
  uint32_t value = 7;
  EXPECT_TRUE(payload::ReadOptionalHeaderField(source, h, h.optionalSize - 2, 2, value));
  EXPECT_FALSE(payload::ReadOptionalHeaderField(source, h, h.optionalSize - 1, 2, value));
  EXPECT_FALSE(payload::ReadOptionalHeaderField(source, h, -1, 2, value));
  EXPECT_TRUE(payload::ReadOptionalHeaderField(source, h, 68, 2, value));
  EXPECT_EQ(value, 2u);  // the subsystem
  // A data directory entry only below NumberOfRvaAndSizes, and only inside the header.
  payload::TDataDirectory entry;
  EXPECT_TRUE(payload::ReadDataDirectory(source, h, 15, entry));
  EXPECT_FALSE(payload::ReadDataDirectory(source, h, 16, entry));
  payload::TPeHeaders shorter = h;
  shorter.optionalSize = static_cast<uint16_t>(h.optionalSize - 1);
  EXPECT_FALSE(payload::ReadDataDirectory(source, shorter, 15, entry));
  EXPECT_EQ(h.DataDirectoryOffset(4), static_cast<int64_t>(testsupport::SecurityEntryOffset(good)));
}

}  // namespace
