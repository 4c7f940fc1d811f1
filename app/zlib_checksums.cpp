#include "app/zlib_checksums.h"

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

// zlib's copy unrolls sixteen bytes per step and brings the combine functions along (about
// 1.8 KB); four bytes per step are as fast on current processors. The sums are reduced modulo
// 65521 at least every 5552 bytes, the most that cannot overflow 32 bits; they are 32 bits wide
// wherever this is compiled, so that a native test of the bound holds for the stub too.
unsigned long CompactAdler32(unsigned long adler, const unsigned char* data,
                             unsigned length) noexcept {
  if (!data) return 1;
  constexpr uint32_t kBase = 65521;
  constexpr unsigned kMaxRun = 5552;
  uint32_t a = adler & 0xFFFF;
  uint32_t b = (adler >> 16) & 0xFFFF;
  while (length > 0) {
    unsigned run = length < kMaxRun ? length : kMaxRun;
    length -= run;
    for (; run >= 4; run -= 4, data += 4) {
      a += data[0];
      b += a;
      a += data[1];
      b += a;
      a += data[2];
      b += a;
      a += data[3];
      b += a;
    }
    for (; run > 0; --run) {
      a += *data++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return static_cast<unsigned long>(b) << 16 | a;
}

}  // namespace app
