#include "app/zlib_checksums.h"

#include <libdeflate.h>

#include <cstdint>

namespace app {

// zlib's inflate refers to crc32 for the gzip format, which the stub never reads (its streams are
// zlib streams, checked by Adler-32). Its own brings 8 KB of tables; this is still a correct
// CRC-32, only computed bit by bit.
unsigned long CompactCrc32(unsigned long crc, const unsigned char* data, unsigned length) noexcept {
  if (!data) return 0;
  crc = ~crc & 0xFFFFFFFFul;
  while (length--) {
    crc ^= *data++;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
  }
  return ~crc & 0xFFFFFFFFul;
}

unsigned long SharedAdler32(unsigned long adler, const unsigned char* data,
                            unsigned length) noexcept {
  return libdeflate_adler32(static_cast<uint32_t>(adler), data, length);
}

}  // namespace app
