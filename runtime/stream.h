// The abstract byte stream that the payload reader, the inflater and the file writers share, so
// that the same reading code runs over a file on Windows and over memory in a test or a fuzzer.
#ifndef SFX_RUNTIME_STREAM_H_
#define SFX_RUNTIME_STREAM_H_

#include <cstddef>
#include <cstdint>

namespace runtime {

enum class TSeekOrigin { kBeginning, kCurrent, kEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes; returns how many were read, 0 at the end. A short count is not an
  // error here. Throws EReadError when the underlying source fails.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes up to count bytes; returns how many were stored (fewer means the medium is full).
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Moves the position and returns the new one. Positions beyond the end are allowed.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // The size as the stream knows it now; asked afresh on each call.
  virtual int64_t Size() = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::kCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::kBeginning); }

  // Reads exactly count bytes or throws EReadError "Stream read error".
  void ReadBuffer(void* buffer, size_t count);
  // Writes exactly count bytes or throws EWriteError "Stream write error".
  void WriteBuffer(const void* buffer, size_t count);
};

}  // namespace runtime

#endif  // SFX_RUNTIME_STREAM_H_
