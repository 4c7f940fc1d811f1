// A read-only stream that inflates a zlib stream (RFC 1950: header, deflate data, Adler-32)
// taken from another stream.
#ifndef SFX_RUNTIME_INFLATE_STREAM_H_
#define SFX_RUNTIME_INFLATE_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "runtime/stream.h"

namespace runtime {

class TInflateStream : public TStream {
 public:
  static constexpr size_t kInputBufferSize = 16384;

  // Inflates what source gives from its current position on, taking at most sourceLimit bytes
  // from it (none when sourceLimit is 0 or less), kInputBufferSize at a time. source must
  // outlive this stream; its position after use is wherever the last refill left it.
  // Throws EOutOfMemory when zlib cannot get its state.
  TInflateStream(TStream& source, int64_t sourceLimit);
  ~TInflateStream() override;
  TInflateStream(const TInflateStream&) = delete;
  TInflateStream& operator=(const TInflateStream&) = delete;

  // Frees the state kept for the next stream (done at exit).
  static void ReleaseSpareState();

  // Gives exactly count inflated bytes, or fewer once the zlib stream has ended (the check
  // value verified); 0 after the end. Throws Edecompressionerror with zlib's text for the error
  // ("data error" for a bad header, bad data or a wrong check value, "need dictionary", and
  // "buffer error" when the input runs out while the stream has not ended). Bytes inflated in
  // the same call before a fault was found are given first (a short count); the next call
  // throws.
  size_t Read(void* buffer, size_t count) override;
  // Not writable: stores nothing.
  size_t Write(const void*, size_t) override { return 0; }
  // Only reports the position (the count of bytes inflated so far); it never moves.
  int64_t Seek(int64_t, TSeekOrigin) override { return produced_; }
  int64_t Size() override { return produced_; }

  bool Ended() const { return ended_; }
  // Runs the stream on to its end, so that its check value is verified, expecting no further
  // byte: one that the stream would still give is Edecompressionerror "data error". Inflate
  // stops as soon as that byte comes out, so this costs no more than one input buffer of work
  // beyond the end of the data read so far. Otherwise throws like Read.
  void RequireEnd();

 private:
  struct TState;

  TStream& source_;
  int64_t sourceLeft_;
  // The zlib state and the input buffer; the last stream's set is kept for the next one
  // (reset, not remade), so that a run of many small entries allocates them once.
  TState* state_ = nullptr;
  int64_t produced_ = 0;
  bool ended_ = false;
  int pendingError_ = 0;  // Z_OK, or the zlib error the next Read raises
};

}  // namespace runtime

#endif  // SFX_RUNTIME_INFLATE_STREAM_H_
