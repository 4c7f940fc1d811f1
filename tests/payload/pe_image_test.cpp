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

}  // namespace
