// Test streams: a memory stream that gives at most a fixed number of bytes per Read and records
// the largest request, and a target that stores only up to a limit (a full disk).
#ifndef SFX_TESTS_RUNTIME_CHUNKED_STREAM_H_
#define SFX_TESTS_RUNTIME_CHUNKED_STREAM_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/memory_stream.h"

namespace testsupport {

class TChunkedStream : public runtime::TMemoryStream {
 public:
  TChunkedStream(std::vector<uint8_t> bytes, size_t chunk)
      : runtime::TMemoryStream(std::move(bytes)), chunk_(chunk) {}
  size_t Read(void* buffer, size_t count) override {
    largestRequest_ = std::max(largestRequest_, count);
    return runtime::TMemoryStream::Read(buffer, std::min(count, chunk_));
  }
  size_t LargestRequest() const { return largestRequest_; }

 private:
  size_t chunk_;
  size_t largestRequest_ = 0;
};

class TLimitedTarget : public runtime::TMemoryStream {
 public:
  explicit TLimitedTarget(size_t capacity) : capacity_(capacity) {}
  size_t Write(const void* buffer, size_t count) override {
    largestWrite_ = std::max(largestWrite_, count);
    size_t room = capacity_ - std::min(capacity_, Bytes().size());
    return runtime::TMemoryStream::Write(buffer, std::min(count, room));
  }
  size_t LargestWrite() const { return largestWrite_; }

 private:
  size_t capacity_;
  size_t largestWrite_ = 0;
};

}  // namespace testsupport

#endif  // SFX_TESTS_RUNTIME_CHUNKED_STREAM_H_
