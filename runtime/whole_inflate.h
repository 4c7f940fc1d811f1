// Inflates a zlib stream (RFC 1950) that is held whole in memory into a buffer that holds its
// whole output, in one call: libdeflate's decompressor, some two to three times as fast as
// zlib's streaming inflate. It cannot stream, so it is for data small enough to hold twice;
// TInflateStream inflates the rest.
//
// It only says whether it succeeded, never why: a caller that must report a fault the way zlib
// does (the payload reader) inflates the same bytes again with TInflateStream whenever this
// fails, so that the error, its text and the bytes given before it are zlib's.
#ifndef SFX_RUNTIME_WHOLE_INFLATE_H_
#define SFX_RUNTIME_WHOLE_INFLATE_H_

#include <cstddef>
#include <cstdint>

struct libdeflate_decompressor;

namespace runtime {

class TWholeInflater {
 public:
  TWholeInflater() = default;
  ~TWholeInflater();
  TWholeInflater(const TWholeInflater&) = delete;
  TWholeInflater& operator=(const TWholeInflater&) = delete;

  // Inflates the zlib stream at the start of packed[0, packedSize) into out[0, capacity). True,
  // with produced set, when the stream is whole and sound (header with no preset dictionary,
  // deflate data, matching Adler-32), lies within packedSize bytes (the bytes after it are not
  // looked at) and inflates to at most capacity bytes. False otherwise, and when the
  // decompressor's state (about 10 KB, kept for the next call) cannot be had; out then holds
  // nothing defined. Never throws.
  bool Inflate(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t capacity,
               size_t& produced) noexcept;

 private:
  libdeflate_decompressor* decompressor_ = nullptr;
};

}  // namespace runtime

#endif  // SFX_RUNTIME_WHOLE_INFLATE_H_
