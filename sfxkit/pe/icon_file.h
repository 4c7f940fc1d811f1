// Reading a Windows .ico file into its images, for the output's application icon.
//
// The file is untrusted: the directory and every image header are checked against the file's
// size and against each other before anything is taken from it, so that an icon that reaches the
// output is one Windows can load image by image.
#ifndef SFX_SFXKIT_PE_ICON_FILE_H_
#define SFX_SFXKIT_PE_ICON_FILE_H_

#include <cstdint>
#include <string>

#include "sfxkit/pe/byte_buffer.h"

namespace sfxkit {

// ICONDIR: UInt16 reserved (0), UInt16 type (1 icon, 2 cursor), UInt16 count; then one
// ICONDIRENTRY per image.
inline constexpr int64_t kIconDirSize = 6;
inline constexpr uint16_t kIconFileType = 1;
inline constexpr uint16_t kCursorFileType = 2;
// ICONDIRENTRY: UInt8 width, height, colour count, reserved; UInt16 planes, bit count; UInt32
// bytes in the image, UInt32 offset of the image in the file. A width or height of 0 means 256.
inline constexpr int64_t kIconDirEntrySize = 16;
inline constexpr int64_t kIconEntryBytesOffset = 8;
inline constexpr int64_t kIconEntryImageOffsetOffset = 12;
// Larger icon files are refused: they would only bloat every self-extracting file.
inline constexpr int64_t kMaxIconFileSize = int64_t{16} << 20;

struct TIconImage {
  // As in the file's directory, except that a bit count or plane count of 0 is filled in from
  // the image itself (resource compilers do the same, and Windows picks images by them).
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t colorCount = 0;
  uint8_t reserved = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  bool png = false;  // PNG-compressed rather than a device-independent bitmap
  TBytes data;
};

// The images of an .ico file, in the order of its directory. Throws std::runtime_error with one
// sentence, without its full stop, that names displayName and says what is wrong: the file is
// cut short, its directory lies about a size or an offset, it holds no images, or an image is
// neither a PNG nor a bitmap of the size the directory gives.
std::vector<TIconImage> ParseIconFile(const TBytes& file, const std::string& displayName);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PE_ICON_FILE_H_
