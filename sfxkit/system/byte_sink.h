// Where the builder's bytes go: a file being written, a device, or in a test a buffer.
#ifndef SFX_SFXKIT_SYSTEM_BYTE_SINK_H_
#define SFX_SFXKIT_SYSTEM_BYTE_SINK_H_

#include <cstddef>
#include <cstdint>

namespace sfxkit {

// The bytes written, in order. WriteAt overwrites bytes already written (to fill in a size that is
// known only after the data); Write appends. Both throw on failure. A sink that cannot go back
// (a FIFO, a device) says so with CanWriteAt; WriteAt is then not called, and the caller has to
// know every such field before it writes it (sfxkit/pack/pack_pipeline.h does so).
class TByteSink {
 public:
  virtual ~TByteSink() = default;
  virtual void Write(const void* data, size_t size) = 0;
  virtual void WriteAt(int64_t offset, const void* data, size_t size) = 0;
  virtual int64_t Position() const = 0;
  virtual bool CanWriteAt() const { return true; }
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SYSTEM_BYTE_SINK_H_
