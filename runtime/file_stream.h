// A stream over a file of the operating system: Windows file handles (UTF-16 paths) in the
// Windows build, POSIX descriptors elsewhere. Paths are UTF-8. Positions and sizes are 64-bit.
#ifndef SFX_RUNTIME_FILE_STREAM_H_
#define SFX_RUNTIME_FILE_STREAM_H_

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/exceptions.h"
#include "runtime/stream.h"

#include "runtime/unique_handle.h"

namespace runtime {

enum class TFileMode {
  // An existing file, read only, while other processes may read and write it. On POSIX a FIFO
  // or device opens without waiting for a writer. Fails with EFOpenError.
  kOpenRead,
  // An existing file, read and write, others may read it. Fails with EFOpenError.
  kOpenReadWrite,
  // Made anew or cut to zero length, read and write, not shared with any other process while
  // it is open. On POSIX a symbolic link at the path is not followed. Fails with EFCreateError.
  kCreateExclusive,
  // Made anew or cut to zero length, read and write, others may read it. Fails with
  // EFCreateError.
  kCreate,
  // Made anew, read and write, others may read it (and on Windows delete it, which takes effect
  // when it is closed); fails with EFCreateError when anything exists at the path already (a
  // symbolic link included, which is not followed).
  kCreateNew,
  // An existing file or device, write only, neither created nor cut: what is written goes
  // straight into it (a character device, a FIFO, a pipe). Fails with EFOpenError.
  kOpenWrite,
};

// `Unable to create file "<path>": <the system's text for error>`, error being a Windows error
// code in the Windows build and an errno value elsewhere.
EFCreateError CreateFileError(const std::string& path, int error);

class TFileStream : public TStream {
 public:
  // Opens or creates path as mode says. The exception's message is
  // `Unable to open file "<path>": <system text>` (EFOpenError) or
  // `Unable to create file "<path>": <system text>` (EFCreateError), with the system's text for
  // the error captured at the moment the call failed. A path holding a NUL fails as an invalid
  // name; it is never cut short.
  TFileStream(const std::string& path, TFileMode mode);
#ifdef _WIN32
  // Takes over a file handle opened elsewhere, for reading and writing it as a stream.
  TFileStream(std::string path, TUniqueFileHandle handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}
  HANDLE Handle() const { return handle_.Get(); }
#else
  // Takes over a descriptor opened elsewhere, for reading and writing it as a stream.
  TFileStream(std::string path, TUniqueFileDescriptor fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}
  int Descriptor() const { return fd_.Get(); }
#endif
  // Closes the file.
  ~TFileStream() override;

  // Throws EReadError "Stream read error" when the system reports a failure; 0 at the end.
  size_t Read(void* buffer, size_t count) override;
  // Returns the bytes the system stored; fewer than count (possibly 0) when it refused more,
  // for example on a full disk. WriteBuffer turns that into EWriteError.
  size_t Write(const void* buffer, size_t count) override;
  // Returns the new position; when the system refuses the move, the position stays and the
  // current one is returned.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // Makes what was written durable before, for example, a rename shows it (fsync,
  // FlushFileBuffers). False when the system reports a failure, with its error left for the
  // caller (errno, GetLastError()); a FIFO or device that has nothing to flush counts as done.
  bool Sync();

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
#ifdef _WIN32
  // The system's seek, which reports a failure by the current position or -1.
  int64_t SystemSeek(int64_t offset, TSeekOrigin origin);

  TUniqueFileHandle handle_;
  // Where the handle's file pointer is, kept by the stream's own reads, writes and seeks, so that
  // asking for it costs no call (under Wine two each); -1 when it is not known: before the first
  // seek of a handle taken over, after a failure, on a device or pipe that has none.
  int64_t position_ = -1;
#else
  TUniqueFileDescriptor fd_;
#endif
};

}  // namespace runtime

#endif  // SFX_RUNTIME_FILE_STREAM_H_
