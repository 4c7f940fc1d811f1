// Builds .ico files for tests: images of one flat colour each, as bitmaps of a chosen depth or
// as PNGs, so that a test can tell by a pixel's colour which image Windows picked.
//
//   TBytes ico = testsupport::IconFile({{16, 32, false, 0xFFFF0000}, {256, 32, true, 0xFF0000FF}});
//
// Header-only; needs zlib. Colours are 0xAARRGGBB.
#ifndef SFX_TESTS_SUPPORT_ICON_BUILDER_H_
#define SFX_TESTS_SUPPORT_ICON_BUILDER_H_

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "runtime/little_endian.h"

namespace testsupport {

using TBytes = std::vector<uint8_t>;

struct TTestIconImage {
  int size;      // pixels square, 1 to 256
  int bitCount;  // 1, 4, 8, 24 or 32 for a bitmap; a PNG is always 32 (RGBA)
  bool png;
  uint32_t argb;
};

namespace icon_detail {

inline void Le(TBytes& b, uint64_t v, int width) {
  b.resize(b.size() + static_cast<size_t>(width));
  runtime::StoreLittleEndian(v, b.data() + b.size() - width, width);
}
inline void Be(TBytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Chunk(TBytes& png, const char* type, const TBytes& data) {
  Be(png, static_cast<uint32_t>(data.size()));
  TBytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  Be(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

}  // namespace icon_detail

// A PNG of size x size pixels in argb, 8-bit RGBA.
inline TBytes PngImage(int size, uint32_t argb) {
  using namespace icon_detail;
  TBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  TBytes header;
  Be(header, static_cast<uint32_t>(size));
  Be(header, static_cast<uint32_t>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});
  Chunk(png, "IHDR", header);
  TBytes raw;
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < size; ++x) {
      raw.insert(raw.end(), {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                             static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)});
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  TBytes packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packedSize);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

// A device-independent bitmap as icons hold it: BITMAPINFOHEADER with twice the height, the
// palette (depths up to 8: the colour at index 0), the colour rows, then an AND mask of zeros
// (every pixel shown).
inline TBytes BitmapImage(int size, int bitCount, uint32_t argb) {
  using namespace icon_detail;
  TBytes b;
  Le(b, 40, 4);
  Le(b, static_cast<uint32_t>(size), 4);
  Le(b, static_cast<uint32_t>(2 * size), 4);
  Le(b, 1, 2);
  Le(b, static_cast<uint32_t>(bitCount), 2);
  for (int i = 0; i < 6; ++i) Le(b, 0, 4);  // BI_RGB, image size, resolution, colours
  if (bitCount <= 8) {
    Le(b, argb & 0xFFFFFF, 4);
    for (int i = 1; i < (1 << bitCount); ++i) Le(b, 0, 4);
  }
  const int colorStride = (size * bitCount + 31) / 32 * 4;
  const int maskStride = (size + 31) / 32 * 4;
  for (int y = 0; y < size; ++y) {
    TBytes row;
    for (int x = 0; x < size; ++x) {
      if (bitCount == 32) Le(row, argb, 4);
      if (bitCount == 24) Le(row, argb & 0xFFFFFF, 3);
    }
    row.resize(static_cast<size_t>(colorStride), 0);  // palette depths: index 0 everywhere
    b.insert(b.end(), row.begin(), row.end());
  }
  b.resize(b.size() + static_cast<size_t>(maskStride * size), 0);
  return b;
}

// An .ico file with the images in order, laid out one after another behind the directory.
inline TBytes IconFile(const std::vector<TTestIconImage>& images) {
  using namespace icon_detail;
  std::vector<TBytes> encoded;
  for (const TTestIconImage& s : images) {
    encoded.push_back(s.png ? PngImage(s.size, s.argb) : BitmapImage(s.size, s.bitCount, s.argb));
  }
  TBytes file;
  Le(file, 0, 2);
  Le(file, 1, 2);
  Le(file, images.size(), 2);
  size_t offset = 6 + 16 * images.size();
  for (size_t i = 0; i < images.size(); ++i) {
    const TTestIconImage& s = images[i];
    file.push_back(static_cast<uint8_t>(s.size == 256 ? 0 : s.size));
    file.push_back(static_cast<uint8_t>(s.size == 256 ? 0 : s.size));
    file.push_back(static_cast<uint8_t>(!s.png && s.bitCount < 8 ? 1 << s.bitCount : 0));
    file.push_back(0);
    Le(file, 1, 2);
    Le(file, static_cast<uint32_t>(s.png ? 32 : s.bitCount), 2);
    Le(file, encoded[i].size(), 4);
    Le(file, offset, 4);
    offset += encoded[i].size();
  }
  for (const TBytes& image : encoded) file.insert(file.end(), image.begin(), image.end());
  return file;
}

// The icon most tests use: five sizes, three depths and a PNG, each in its own colour.
inline const std::vector<TTestIconImage>& SampleIconImages() {
  static const std::vector<TTestIconImage> images = {
      {16, 32, false, 0xFFE0107A}, {24, 8, false, 0xFF10A040},  {32, 32, false, 0xFF2040E0},
      {48, 24, false, 0xFFF0C020}, {256, 32, true, 0xFF8020C0},
  };
  return images;
}

}  // namespace testsupport

#endif  // SFX_TESTS_SUPPORT_ICON_BUILDER_H_
