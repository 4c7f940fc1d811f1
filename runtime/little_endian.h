// Little-endian integers in bytes: the one reader the payload, the PE header and the builder's
// Windows formats share.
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

}  // namespace runtime

#endif  // SFX_RUNTIME_LITTLE_ENDIAN_H_
