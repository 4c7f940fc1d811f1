#include "runtime/whole_inflate.h"

#include <libdeflate.h>

namespace runtime {

TWholeInflater::~TWholeInflater() {
  if (decompressor_) libdeflate_free_decompressor(decompressor_);
}

bool TWholeInflater::Inflate(const uint8_t* packed, size_t packedSize, uint8_t* out,
                             size_t capacity, size_t& produced) noexcept {
  if (!decompressor_) decompressor_ = libdeflate_alloc_decompressor();
  if (!decompressor_) return false;
  size_t consumed = 0;
  size_t made = 0;
  // With both counts asked for, a stream that ends before the input does and one that gives
  // less than capacity are successes; one that would give more is LIBDEFLATE_INSUFFICIENT_SPACE.
  if (libdeflate_zlib_decompress_ex(decompressor_, packed, packedSize, out, capacity, &consumed,
                                    &made) != LIBDEFLATE_SUCCESS) {
    return false;
  }
  produced = made;
  return true;
}

}  // namespace runtime
