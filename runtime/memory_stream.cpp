#include "runtime/memory_stream.h"

#include <cstring>
#include <new>

#include "runtime/exceptions.h"

namespace runtime {

size_t TMemoryStream::Read(void* buffer, size_t count) {
  int64_t size = Size();
  if (position_ >= size || count == 0) return 0;
  size_t available = static_cast<size_t>(size - position_);
  size_t n = count < available ? count : available;
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  uint64_t end = static_cast<uint64_t>(position_) + count;
  if (end > bytes_.max_size()) throw EOutOfMemory(kOutOfMemoryText);
  if (end > bytes_.size()) {
    try {
      bytes_.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(kOutOfMemoryText);
    }
  }
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = static_cast<int64_t>(end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::kBeginning ? 0
                 : origin == TSeekOrigin::kCurrent ? position_
                                                   : Size();
  // Positions far out of range are refused rather than overflowing.
  if (offset > 0 && base > INT64_MAX - offset) return position_;
  int64_t target = base + offset;
  if (target < 0) return position_;
  position_ = target;
  return position_;
}

}  // namespace runtime
