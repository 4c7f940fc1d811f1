// A growable stream over bytes held in memory.
#ifndef SFX_RUNTIME_MEMORY_STREAM_H_
#define SFX_RUNTIME_MEMORY_STREAM_H_

#include <cstdint>
#include <vector>

#include "runtime/stream.h"

namespace runtime {

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  // Starts with a copy of bytes, positioned at the start.
  explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Reads from the position up to the end; 0 once the position is at or beyond the end.
  size_t Read(void* buffer, size_t count) override;
  // Writes at the position, growing the stream (a gap beyond the old end is filled with zeros).
  // Throws EOutOfMemory when it cannot grow.
  size_t Write(const void* buffer, size_t count) override;
  // A negative resulting position is refused: the position stays and the old one is returned.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

// A stream that takes every byte written to it and keeps only their count; reads give nothing.
class TNullStream : public TStream {
 public:
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void*, size_t count) override {
    written_ += static_cast<int64_t>(count);
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return written_; }
  int64_t Size() override { return written_; }
  int64_t Written() const { return written_; }

 private:
  int64_t written_ = 0;
};

}  // namespace runtime

#endif  // SFX_RUNTIME_MEMORY_STREAM_H_
