#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "runtime/exceptions.h"
#include "runtime/file_stream.h"

namespace runtime {

namespace {

constexpr size_t kMaxIoChunk = 1u << 30;

std::string FailureMessage(const char* verb, const std::string& path, int error) {
  std::string message = "Unable to ";
  message += verb;
  message += " file \"";
  message += path;
  message += "\": ";
  message += strerror(error);
  return message;
}

}  // namespace

EFCreateError CreateFileError(const std::string& path, int error) {
  return EFCreateError(FailureMessage("create", path, error));
}

// POSIX has no share modes; the exclusive and the shared variants differ only on Windows.
TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
  bool create = mode == TFileMode::kCreate || mode == TFileMode::kCreateExclusive ||
                mode == TFileMode::kCreateNew;
  int flags = O_CLOEXEC;
  switch (mode) {
    case TFileMode::kOpenRead:
      // A FIFO put where a file was expected must not block the open; reading it then fails
      // or ends at once. Regular files are not affected.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case TFileMode::kOpenReadWrite:
      flags |= O_RDWR;
      break;
    case TFileMode::kCreateExclusive:
      // What an extraction creates is never written through a link put in its place.
      flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
      break;
    case TFileMode::kCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case TFileMode::kCreateNew:
      // O_EXCL also fails on a symbolic link at the path, dangling or not.
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case TFileMode::kOpenWrite:
      // A terminal named here must not become the controlling one.
      flags |= O_WRONLY | O_NOCTTY;
      break;
  }
  if (path.find('\0') != std::string::npos) {
    // The system would take the path only up to the NUL.
    if (create) throw EFCreateError(FailureMessage("create", path, EINVAL));
    throw EFOpenError(FailureMessage("open", path, EINVAL));
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    if (create) throw EFCreateError(FailureMessage("create", path, error));
    throw EFOpenError(FailureMessage("open", path, error));
  }
  fd_.Reset(fd);
  struct stat info;
  if (!create && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    throw EFOpenError(FailureMessage("open", path, EISDIR));
  }
}

TFileStream::~TFileStream() = default;

size_t TFileStream::Read(void* buffer, size_t count) {
  size_t want = count < kMaxIoChunk ? count : kMaxIoChunk;
  for (;;) {
    ssize_t got = ::read(fd_.Get(), buffer, want);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw EReadError(kStreamReadErrorText);
  }
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  size_t want = count < kMaxIoChunk ? count : kMaxIoChunk;
  for (;;) {
    ssize_t put = ::write(fd_.Get(), buffer, want);
    if (put >= 0) return static_cast<size_t>(put);
    if (errno != EINTR) return 0;
  }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::kBeginning ? SEEK_SET
               : origin == TSeekOrigin::kCurrent ? SEEK_CUR
                                                 : SEEK_END;
  off_t result = ::lseek(fd_.Get(), static_cast<off_t>(offset), whence);
  if (result >= 0) return result;
  return ::lseek(fd_.Get(), 0, SEEK_CUR);
}

bool TFileStream::Sync() {
  if (::fsync(fd_.Get()) == 0) return true;
  return errno == EINVAL || errno == EROFS;
}

int64_t TFileStream::Size() {
  struct stat info;
  if (::fstat(fd_.Get(), &info) != 0) return -1;
  return info.st_size;
}

}  // namespace runtime
