#include <windows.h>

#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "runtime/os_error.h"
#include "runtime/utf.h"

namespace runtime {

namespace {

// ReadFile and WriteFile take a DWORD count; large requests are split.
constexpr size_t kMaxIoChunk = 1u << 30;

}  // namespace

EFCreateError CreateFileError(const std::string& path, int error) {
  return EFCreateError(FailureMessage("create file", path, static_cast<DWORD>(error)));
}

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
  DWORD access = GENERIC_READ;
  DWORD share = 0;
  DWORD disposition = OPEN_EXISTING;
  bool create = false;
  switch (mode) {
    case TFileMode::kOpenRead:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case TFileMode::kOpenReadWrite:
      access |= GENERIC_WRITE;
      share = FILE_SHARE_READ;
      break;
    case TFileMode::kCreateExclusive:
      access |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      create = true;
      break;
    case TFileMode::kCreate:
      access |= GENERIC_WRITE;
      share = FILE_SHARE_READ;
      disposition = CREATE_ALWAYS;
      create = true;
      break;
    case TFileMode::kCreateNew:
      access |= GENERIC_WRITE;
      share = FILE_SHARE_READ | FILE_SHARE_DELETE;
      disposition = CREATE_NEW;
      create = true;
      break;
    case TFileMode::kOpenWrite:
      access = GENERIC_WRITE;
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_INVALID_NAME;
  // The system would take the path only up to a NUL in it.
  if (path.find('\0') == std::string::npos) {
    std::wstring widePath = ToWide(path);
    handle = CreateFileW(widePath.c_str(), access, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    // Taken before anything else runs, a destructor included.
    error = GetLastError();
  }
  handle_.Reset(handle);
  if (!handle_) {
    if (create) throw CreateFileError(path, static_cast<int>(error));
    throw EFOpenError(FailureMessage("open file", path, error));
  }
}

TFileStream::~TFileStream() = default;

size_t TFileStream::Read(void* buffer, size_t count) {
  DWORD want = static_cast<DWORD>(count < kMaxIoChunk ? count : kMaxIoChunk);
  DWORD got = 0;
  if (!ReadFile(handle_.Get(), buffer, want, &got, nullptr)) {
    position_ = -1;
    throw EReadError(kStreamReadErrorText);
  }
  if (position_ >= 0) position_ += got;
  return got;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  DWORD want = static_cast<DWORD>(count < kMaxIoChunk ? count : kMaxIoChunk);
  DWORD put = 0;
  // On failure (a full disk) put holds what was stored before it, often 0; the caller decides.
  if (!WriteFile(handle_.Get(), buffer, want, &put, nullptr)) {
    position_ = -1;
  } else if (position_ >= 0) {
    position_ += put;
  }
  return put;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Asking where it is, or moving to where it is, needs no call while the position is known.
  if (position_ >= 0 && ((origin == TSeekOrigin::kCurrent && offset == 0) ||
                         (origin == TSeekOrigin::kBeginning && offset == position_))) {
    return position_;
  }
  position_ = SystemSeek(offset, origin);
  return position_;
}

int64_t TFileStream::SystemSeek(int64_t offset, TSeekOrigin origin) {
  DWORD method = origin == TSeekOrigin::kBeginning ? FILE_BEGIN
                 : origin == TSeekOrigin::kCurrent ? FILE_CURRENT
                                                   : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (SetFilePointerEx(handle_.Get(), distance, &result, method)) return result.QuadPart;
  distance.QuadPart = 0;
  if (SetFilePointerEx(handle_.Get(), distance, &result, FILE_CURRENT)) return result.QuadPart;
  return -1;
}

bool TFileStream::Sync() {
  if (FlushFileBuffers(handle_.Get())) return true;
  DWORD error = GetLastError();
  // A console or a pipe has no buffers to flush.
  return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION;
}

int64_t TFileStream::Size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_.Get(), &size)) return -1;
  return size.QuadPart;
}

}  // namespace runtime
