// Little-endian integers in bytes: the one reader and the one writer that the payload, the PE
// header and the builder's Windows formats share.
#ifndef SFX_RUNTIME_LITTLE_ENDIAN_H_
#define SFX_RUNTIME_LITTLE_ENDIAN_H_

#include <cstdint>

namespace runtime {

// The unsigned integer in the width (1 to 8) bytes at bytes, least significant first.
inline uint64_t LoadLittleEndian(const uint8_t* bytes, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Stores the low width (1 to 8) bytes of value at bytes, least significant first; a negative
// number goes in as its two's complement.
inline void StoreLittleEndian(uint64_t value, uint8_t* bytes, int width) {
  for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace runtime

#endif  // SFX_RUNTIME_LITTLE_ENDIAN_H_
