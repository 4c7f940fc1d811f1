// The two checksums zlib's inflate code calls, in the forms the stub gives it (zlib_symbols.cpp
// gives them zlib's names there). Portable, so that the tests compare them with zlib's own
// natively. Neither throws: zlib, which calls them, has no unwind tables in the stub.
#ifndef SFX_APP_ZLIB_CHECKSUMS_H_
#define SFX_APP_ZLIB_CHECKSUMS_H_

namespace app {

// zlib's adler32(): the Adler-32 of length bytes at data continued from adler; a null data gives
// the initial value 1. Computed by libdeflate's Adler-32, which its whole-buffer decompressor
// checks streams with, so that the stub carries one Adler-32, and the faster one (vectorised:
// some 17 GB/s against 2.7 GB/s for a plain loop, under Wine on the i686 build).
unsigned long SharedAdler32(unsigned long adler, const unsigned char* data,
                            unsigned length) noexcept;
// zlib's crc32(): the CRC-32 of length bytes at data continued from crc; a null data gives 0.
unsigned long CompactCrc32(unsigned long crc, const unsigned char* data, unsigned length) noexcept;

}  // namespace app

#endif  // SFX_APP_ZLIB_CHECKSUMS_H_
