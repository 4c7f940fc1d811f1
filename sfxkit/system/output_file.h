// Where pack and sign put what they write, as OUTPUT names it:
//  - "-" (standard output), and on POSIX /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
//    (also at the end of symbolic links): that open descriptor of this process, written straight
//    through from where it stands; a terminal is refused;
//  - an existing symbolic link (or a chain of them): the file it finally points to is written,
//    through a temporary file beside that file which is renamed over it; the link stays;
//  - an existing character or block device or FIFO (on Windows a device name such as NUL or a
//    \\.\ path): written straight through, with no temporary file and no rename;
//  - a regular file, or nothing yet in an existing folder: a temporary file beside it, renamed
//    into place;
//  - an empty name, a folder, a socket (also at the end of links), a name in a folder that does
//    not exist: refused before any work.
#ifndef SFX_SFXKIT_SYSTEM_OUTPUT_FILE_H_
#define SFX_SFXKIT_SYSTEM_OUTPUT_FILE_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/file_stream.h"
#include "sfxkit/system/byte_sink.h"
#include "sfxkit/system/interrupt_cleanup.h"

namespace sfxkit {

enum class TOutputKind {
  kReplaceFile,   // a temporary file beside path, renamed over it
  kWriteThrough,  // path is a device or FIFO, written as it is
  kDescriptor,    // descriptor, an open one of this process, written as it is
};

struct TOutputTarget {
  std::filesystem::path given;  // as OUTPUT named it
  std::filesystem::path path;   // where the bytes go: given with its links resolved
  TOutputKind kind = TOutputKind::kReplaceFile;
  int descriptor = -1;   // for kDescriptor: 1 for "-"
  bool existed = false;  // something was at path before (kReplaceFile)

  // The bytes go where the program's own reports would (standard output).
  bool IsStandardOutput() const { return kind == TOutputKind::kDescriptor && descriptor == 1; }
};

// Why output cannot be written as a whole file, as a sentence without its full stop ("the output
// \"d\" is a folder ..."); empty when it can be.
std::string WhyOutputRefused(const std::filesystem::path& output);

// Resolves output as above. Throws std::runtime_error with WhyOutputRefused's sentence.
TOutputTarget ResolveOutput(const std::filesystem::path& output);

// The output being written: the temporary file beside the target's path, or the device itself.
// Until Commit, the destructor removes the temporary file, and so does a signal that ends the
// process (sfxkit/system/interrupt_cleanup.h). Writes are gathered into pieces of kBufferSize bytes
// (a WriteAt into what is still gathered changes it there); what is gathered reaches the file when
// a piece is full, before a WriteAt further back, and at Commit. Write failures throw
// std::runtime_error with a sentence that names the file and the system's reason.
class TOutputFile : public TByteSink {
 public:
  static constexpr size_t kBufferSize = size_t{1} << 20;

  // Creates the temporary file (or opens the device, which may wait for a FIFO's reader).
  explicit TOutputFile(const TOutputTarget& target);
  ~TOutputFile() override;
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  void Write(const void* data, size_t size) override;
  void WriteAt(int64_t offset, const void* data, size_t size) override;
  int64_t Position() const override { return position_; }
  bool CanWriteAt() const override { return target_.kind == TOutputKind::kReplaceFile; }

  // Makes the file durable, marks it executable (or gives it the mode given) and renames it over
  // the target's path; for a device, only closes it; a descriptor is left open.
  void Commit(std::optional<std::filesystem::perms> mode = std::nullopt);
  // The temporary file (the device for kWriteThrough, the name given for kDescriptor).
  const std::filesystem::path& WrittenPath() const { return writtenPath_; }

 private:
  [[noreturn]] void FailWriting();
  // Writes data straight to the stream (or the descriptor) at its position.
  void WriteThrough(const uint8_t* data, size_t size);
  // One write to the descriptor; the bytes taken, 0 on a failure (with the system's error left).
  size_t WriteDescriptor(const uint8_t* data, size_t size);
  void Flush();

  TOutputTarget target_;
  std::filesystem::path writtenPath_;
  std::unique_ptr<runtime::TFileStream> stream_;  // null for kDescriptor
  std::unique_ptr<TRemoveOnInterrupt> guard_;
  std::vector<uint8_t> buffer_;  // the bytes up to position_ that the stream has not yet got
  int64_t position_ = 0;
  bool committed_ = false;
};

// A name beside path for a file that some other program writes (the signing tool), which does
// not exist yet, removed again (also by a signal that ends the process) unless Keep() is called.
class TTemporaryName {
 public:
  TTemporaryName(const std::filesystem::path& beside, const char* tag);
  ~TTemporaryName();
  TTemporaryName(const TTemporaryName&) = delete;
  TTemporaryName& operator=(const TTemporaryName&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  std::unique_ptr<TRemoveOnInterrupt> guard_;
  bool kept_ = false;
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SYSTEM_OUTPUT_FILE_H_
