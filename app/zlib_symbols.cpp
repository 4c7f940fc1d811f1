// zlib's adler32 and crc32 for the stub, which links only zlib's inflate objects
// (app/CMakeLists.txt): the forms of zlib_checksums.cpp under zlib's names.
#include "app/zlib_checksums.h"

extern "C" unsigned long adler32(unsigned long adler, const unsigned char* data,
                                 unsigned length) noexcept {
  return app::SharedAdler32(adler, data, length);
}

extern "C" unsigned long crc32(unsigned long crc, const unsigned char* data,
                               unsigned length) noexcept {
  return app::CompactCrc32(crc, data, length);
}
