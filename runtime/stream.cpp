#include "runtime/stream.h"

#include "runtime/exceptions.h"

namespace runtime {

void TStream::ReadBuffer(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  // Read may return less than asked without being at the end (a pipe, a chunked test stream);
  // only a Read that gives nothing means the data has run out.
  while (count > 0) {
    size_t got = Read(out, count);
    if (got == 0) throw EReadError(kStreamReadErrorText);
    out += got;
    count -= got;
  }
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    size_t put = Write(in, count);
    if (put == 0) throw EWriteError(kStreamWriteErrorText);
    in += put;
    count -= put;
  }
}

}  // namespace runtime
