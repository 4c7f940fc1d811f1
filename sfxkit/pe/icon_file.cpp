#include "sfxkit/pe/icon_file.h"

#include <cstring>
#include <stdexcept>

namespace sfxkit {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// After the signature the first chunk must be IHDR: UInt32 length (13, big-endian), "IHDR",
// UInt32 width, UInt32 height (big-endian), UInt8 bit depth, UInt8 colour type, ...
constexpr int64_t kPngIhdrEnd = 8 + 8 + 13;
// BITMAPINFOHEADER: UInt32 size, Int32 width, Int32 height (both masks: twice the icon's),
// UInt16 planes, UInt16 bit count, UInt32 compression, ..., UInt32 colours used at 32.
constexpr int64_t kBitmapInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr int64_t kMaxBitmapSide = 1024;

uint32_t BigEndian32(const uint8_t* b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

class TIconReader {
 public:
  TIconReader(const TBytes& file, const std::string& displayName)
      : view_(file), name_(displayName) {}

  std::vector<TIconImage> Read() {
    if (view_.Size() > kMaxIconFileSize) Fail("it is larger than 16 MiB");
    uint16_t reserved, type, count;
    if (!view_.U16(0, reserved) || !view_.U16(2, type) || !view_.U16(4, count)) {
      Fail("it is too short to hold an icon directory");
    }
    if (reserved != 0 || (type != kIconFileType && type != kCursorFileType)) {
      Fail("it does not start with an icon file's header");
    }
    if (type == kCursorFileType) Fail("it is a cursor file, not an icon file");
    if (count == 0) Fail("it holds no images");
    const int64_t directoryEnd = kIconDirSize + kIconDirEntrySize * count;
    if (!view_.Holds(0, directoryEnd)) {
      Fail("its directory of " + std::to_string(count) + " images runs past the end of the file");
    }
    std::vector<TIconImage> images;
    for (int i = 0; i < count; ++i) images.push_back(ReadImage(i, directoryEnd));
    return images;
  }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw std::runtime_error("\"" + name_ + "\" is not a valid .ico file: " + why);
  }
  [[noreturn]] void FailImage(int index, const std::string& why) const {
    Fail("image " + std::to_string(index + 1) + " " + why);
  }

  TIconImage ReadImage(int index, int64_t directoryEnd) {
    const int64_t entry = kIconDirSize + kIconDirEntrySize * index;
    TIconImage image;
    uint32_t bytes = 0, offset = 0;
    view_.U8(entry, image.width);
    view_.U8(entry + 1, image.height);
    view_.U8(entry + 2, image.colorCount);
    view_.U8(entry + 3, image.reserved);
    view_.U16(entry + 4, image.planes);
    view_.U16(entry + 6, image.bitCount);
    view_.U32(entry + kIconEntryBytesOffset, bytes);
    view_.U32(entry + kIconEntryImageOffsetOffset, offset);
    if (bytes == 0) FailImage(index, "has a size of 0 bytes");
    if (offset < directoryEnd) FailImage(index, "starts inside the icon directory");
    if (!view_.Holds(offset, bytes)) {
      FailImage(index, "(" + std::to_string(bytes) + " bytes at offset " + std::to_string(offset) +
                           ") runs past the end of the file (" + std::to_string(view_.Size()) +
                           " bytes)");
    }
    view_.Slice(offset, bytes, image.data);
    const int side = image.width == 0 ? 256 : image.width;
    const int height = image.height == 0 ? 256 : image.height;
    if (image.data.size() >= sizeof kPngSignature &&
        std::memcmp(image.data.data(), kPngSignature, sizeof kPngSignature) == 0) {
      image.png = true;
      CheckPng(index, image, side, height);
    } else {
      CheckBitmap(index, image, side, height);
    }
    if (image.planes == 0) image.planes = 1;
    return image;
  }

  void CheckPng(int index, TIconImage& image, int width, int height) {
    const uint8_t* d = image.data.data();
    if (static_cast<int64_t>(image.data.size()) < kPngIhdrEnd || BigEndian32(d + 8) != 13 ||
        std::memcmp(d + 12, "IHDR", 4) != 0) {
      FailImage(index, "is a PNG without its IHDR header");
    }
    const uint32_t w = BigEndian32(d + 16), h = BigEndian32(d + 20);
    // A directory size of 0 stands for 256 pixels or more.
    const bool fits = (width == 256 ? w >= 256 : w == static_cast<uint32_t>(width)) &&
                      (height == 256 ? h >= 256 : h == static_cast<uint32_t>(height));
    if (!fits) {
      FailImage(index, "is " + std::to_string(width) + " by " + std::to_string(height) +
                           " pixels in the directory but its PNG is " + std::to_string(w) + " by " +
                           std::to_string(h));
    }
    if (image.bitCount == 0) {
      const int depth = d[24];
      const int channels[] = {1, 0, 3, 1, 2, 0, 4};  // by PNG colour type
      const int type = d[25];
      image.bitCount =
          static_cast<uint16_t>(type <= 6 ? depth * (type == 3 ? 1 : channels[type]) : 0);
    }
  }

  void CheckBitmap(int index, TIconImage& image, int width, int height) {
    TByteView v(image.data);
    uint32_t headerSize = 0, compression = 0, colorsUsed = 0;
    uint32_t w = 0, h = 0;
    uint16_t planes = 0, bitCount = 0;
    if (!v.U32(0, headerSize) || headerSize < kBitmapInfoHeaderSize ||
        !v.Holds(0, kBitmapInfoHeaderSize)) {
      FailImage(index, "is neither a PNG nor a bitmap with a BITMAPINFOHEADER");
    }
    v.U32(4, w);
    v.U32(8, h);
    v.U16(12, planes);
    v.U16(14, bitCount);
    v.U32(16, compression);
    v.U32(32, colorsUsed);
    const int64_t bmWidth = static_cast<int32_t>(w), bmHeight = static_cast<int32_t>(h);
    if (bmWidth != width || bmHeight != 2 * int64_t{height}) {
      FailImage(index, "is " + std::to_string(width) + " by " + std::to_string(height) +
                           " pixels in the directory but its bitmap is " + std::to_string(bmWidth) +
                           " by " + std::to_string(bmHeight / 2));
    }
    if (planes != 1 || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 &&
                        bitCount != 24 && bitCount != 32)) {
      FailImage(index, "has a bitmap of " + std::to_string(bitCount) + " bits per pixel in " +
                           std::to_string(planes) + " planes, which Windows does not load");
    }
    if (compression != kBiRgb && !(compression == kBiBitfields && bitCount >= 16)) {
      FailImage(index, "has a compressed bitmap, which icons cannot hold");
    }
    if (bmWidth > kMaxBitmapSide || bmHeight / 2 > kMaxBitmapSide) {
      FailImage(index, "is a bitmap larger than 1024 pixels");
    }
    int64_t palette = 0;
    if (bitCount <= 8) {
      palette = 4 * (colorsUsed != 0 ? int64_t{colorsUsed} : int64_t{1} << bitCount);
    } else if (compression == kBiBitfields && headerSize == kBitmapInfoHeaderSize) {
      palette = 12;  // the three colour masks
    }
    const int64_t colorStride = (bmWidth * bitCount + 31) / 32 * 4;
    const int64_t maskStride = (bmWidth + 31) / 32 * 4;
    const int64_t needed = headerSize + palette + height * (colorStride + maskStride);
    if (needed > v.Size()) {
      FailImage(index, "needs " + std::to_string(needed) + " bytes for its bitmap and masks, but " +
                           "the directory gives it " + std::to_string(v.Size()));
    }
    if (image.bitCount == 0) image.bitCount = bitCount;
  }

  TByteView view_;
  std::string name_;
};

}  // namespace

std::vector<TIconImage> ParseIconFile(const TBytes& file, const std::string& displayName) {
  return TIconReader(file, displayName).Read();
}

}  // namespace sfxkit
