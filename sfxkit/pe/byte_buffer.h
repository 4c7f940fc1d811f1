// Little-endian fields in a buffer of untrusted bytes, for the builder's readers and writers of
// Windows formats (.ico files, PE headers, resource sections).
//
// Every read names its offset and is checked against the buffer's size first: a field that does
// not lie wholly inside the buffer is a false result, never a read past the end. Offsets are
// 64-bit, so offset + size computed from 32-bit fields cannot overflow.
#ifndef SFX_SFXKIT_PE_BYTE_BUFFER_H_
#define SFX_SFXKIT_PE_BYTE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/little_endian.h"

namespace sfxkit {

using TBytes = std::vector<uint8_t>;

// A read-only view of size bytes at data; the bytes must outlive the view.
class TByteView {
 public:
  TByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit TByteView(const TBytes& bytes) : data_(bytes.data()), size_(bytes.size()) {}

  int64_t Size() const { return static_cast<int64_t>(size_); }
  const uint8_t* Data() const { return data_; }
  // True when [offset, offset + count) lies inside the view.
  bool Holds(int64_t offset, int64_t count) const {
    return offset >= 0 && count >= 0 && offset <= Size() && count <= Size() - offset;
  }
  bool U8(int64_t offset, uint8_t& value) const { return Read(offset, 1, value); }
  bool U16(int64_t offset, uint16_t& value) const { return Read(offset, 2, value); }
  bool U32(int64_t offset, uint32_t& value) const { return Read(offset, 4, value); }
  // The bytes [offset, offset + count), or false when they are not all there.
  bool Slice(int64_t offset, int64_t count, TBytes& out) const {
    if (!Holds(offset, count)) return false;
    out.assign(data_ + offset, data_ + offset + count);
    return true;
  }

 private:
  template <typename T>
  bool Read(int64_t offset, int width, T& value) const {
    if (!Holds(offset, width)) return false;
    value = static_cast<T>(runtime::LoadLittleEndian(data_ + offset, width));
    return true;
  }

  const uint8_t* data_;
  size_t size_;
};

// Writes width bytes of value at offset, which the buffer must already hold.
inline void PutLittleEndian(TBytes& bytes, size_t offset, uint64_t value, int width) {
  runtime::StoreLittleEndian(value, bytes.data() + offset, width);
}

// Appends width bytes of value.
inline void AppendLittleEndian(TBytes& bytes, uint64_t value, int width) {
  bytes.resize(bytes.size() + static_cast<size_t>(width));
  runtime::StoreLittleEndian(value, bytes.data() + bytes.size() - width, width);
}

// Appends zero bytes up to the next multiple of alignment (a power of two).
inline void PadTo(TBytes& bytes, size_t alignment) {
  while (bytes.size() % alignment != 0) bytes.push_back(0);
}

inline constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PE_BYTE_BUFFER_H_
