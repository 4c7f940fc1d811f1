#include "sfxkit/file_io.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

#ifdef _WIN32
std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}
#endif

// The temporary file that an interrupt has to remove. Written before the handlers may run and
// read only by them; unlink() is safe inside a signal handler.
#ifndef _WIN32
char g_interruptTemporary[4096];
volatile sig_atomic_t g_interruptArmed = 0;

extern "C" void RemoveTemporaryOnSignal(int signal) {
  if (g_interruptArmed) unlink(g_interruptTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void ArmInterruptCleanup(const fs::path& path) {
  const std::string& native = path.native();
  if (native.size() >= sizeof g_interruptTemporary) return;
  std::memcpy(g_interruptTemporary, native.c_str(), native.size() + 1);
  g_interruptArmed = 1;
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryOnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

void DisarmInterruptCleanup() { g_interruptArmed = 0; }
#else
void ArmInterruptCleanup(const fs::path&) {}
void DisarmInterruptCleanup() {}
#endif

}  // namespace

fs::path PathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  return fs::path(WideFromUtf8(utf8));
#else
  return fs::path(std::string(utf8));
#endif
}

std::string PathToUtf8(const fs::path& path) {
#ifdef _WIN32
  return Utf8FromWide(path.native());
#else
  return path.native();
#endif
}

std::string DisplayText(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    size_t length = b < 0x80             ? 1
                    : (b & 0xE0) == 0xC0 ? 2
                    : (b & 0xF0) == 0xE0 ? 3
                    : (b & 0xF8) == 0xF0 ? 4
                                         : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    }
    if (valid && length > 1) {
      // Overlong forms and surrogates are judged by the strict check; here a sequence of the
      // right shape is printed as it is.
      out.append(bytes.substr(i, length));
      i += length;
    } else if (valid && b >= 0x20 && b != 0x7F) {
      out += static_cast<char>(b);
      ++i;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      ++i;
    }
  }
  return out;
}

std::string DisplayPath(const fs::path& path) { return DisplayText(PathToUtf8(path)); }

std::string ErrnoText(int error) {
  std::string text = std::generic_category().message(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] > 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

TFile::~TFile() {
  if (file_) std::fclose(file_);
}

TFile::TFile(TFile&& other) noexcept : file_(other.file_), path_(std::move(other.path_)) {
  other.file_ = nullptr;
}

TFile& TFile::operator=(TFile&& other) noexcept {
  if (this != &other) {
    if (file_) std::fclose(file_);
    file_ = other.file_;
    path_ = std::move(other.path_);
    other.file_ = nullptr;
  }
  return *this;
}

void TFile::Fail(const char* what, int error) const {
  throw std::runtime_error("cannot " + std::string(what) + " \"" + DisplayPath(path_) +
                           "\": " + ErrnoText(error));
}

TFile TFile::OpenForReading(const fs::path& path) {
  TFile f;
  f.path_ = path;
#ifdef _WIN32
  f.file_ = _wfopen(path.c_str(), L"rb");
#else
  f.file_ = std::fopen(path.c_str(), "rb");
#endif
  if (!f.file_) f.Fail("read", errno);
  return f;
}

TFile TFile::CreateExclusive(const fs::path& path) {
  TFile f;
  f.path_ = path;
#ifdef _WIN32
  int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) f.Fail("create", errno);
  f.file_ = _wfdopen(fd, L"w+b");
  if (!f.file_) {
    int error = errno;
    _close(fd);
    f.Fail("create", error);
  }
#else
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) f.Fail("create", errno);
  f.file_ = fdopen(fd, "w+b");
  if (!f.file_) {
    int error = errno;
    close(fd);
    f.Fail("create", error);
  }
#endif
  return f;
}

void TFile::Seek(int64_t offset, int origin) {
#ifdef _WIN32
  int rc = _fseeki64(file_, offset, origin);
#else
  int rc = fseeko(file_, static_cast<off_t>(offset), origin);
#endif
  if (rc != 0) Fail("position in", errno);
}

size_t TFile::ReadAt(int64_t offset, void* buffer, size_t size) {
  Seek(offset, SEEK_SET);
  size_t got = std::fread(buffer, 1, size, file_);
  if (got < size && std::ferror(file_)) Fail("read", errno);
  return got;
}

void TFile::Write(const void* data, size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, file_) != size) Fail("write", errno);
}

void TFile::WriteAt(int64_t offset, const void* data, size_t size) {
#ifdef _WIN32
  int64_t back = _ftelli64(file_);
#else
  int64_t back = ftello(file_);
#endif
  Seek(offset, SEEK_SET);
  Write(data, size);
  Seek(back, SEEK_SET);
}

void TFile::SeekToEnd() { Seek(0, SEEK_END); }

int64_t TFile::Size() {
#ifdef _WIN32
  int64_t back = _ftelli64(file_);
  Seek(0, SEEK_END);
  int64_t size = _ftelli64(file_);
#else
  int64_t back = ftello(file_);
  Seek(0, SEEK_END);
  int64_t size = ftello(file_);
#endif
  Seek(back, SEEK_SET);
  return size;
}

void TFile::Close() {
  if (!file_) return;
  std::FILE* f = file_;
  file_ = nullptr;
  bool failed = std::fflush(f) != 0;
  int error = errno;
#ifndef _WIN32
  // The rename must not make a file visible whose data is not yet on disk.
  if (!failed && fsync(fileno(f)) != 0 && errno != EINVAL) failed = true, error = errno;
#endif
  if (std::fclose(f) != 0 && !failed) failed = true, error = errno;
  if (failed) Fail("write", error);
}

TTemporaryOutput::TTemporaryOutput(const fs::path& finalPath) : finalPath_(finalPath) {
  fs::path dir = finalPath.parent_path();
#ifdef _WIN32
  unsigned long pid = static_cast<unsigned long>(_getpid());
#else
  unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  for (int attempt = 0;; ++attempt) {
    fs::path candidate = finalPath;
    candidate +=
        PathFromUtf8(".sfxkit-" + std::to_string(pid) + "-" + std::to_string(attempt) + ".tmp");
    std::error_code ec;
    if (fs::exists(fs::symlink_status(candidate, ec)) && attempt < 100) continue;
    file_ = TFile::CreateExclusive(candidate);
    break;
  }
  ArmInterruptCleanup(file_.Path());
}

TTemporaryOutput::~TTemporaryOutput() {
  if (committed_) return;
  fs::path temporary = file_.Path();
  file_ = TFile();
  std::error_code ec;
  fs::remove(temporary, ec);
  DisarmInterruptCleanup();
}

void TTemporaryOutput::Write(const void* data, size_t size) {
  file_.Write(data, size);
  position_ += static_cast<int64_t>(size);
}

void TTemporaryOutput::WriteAt(int64_t offset, const void* data, size_t size) {
  file_.WriteAt(offset, data, size);
}

void TTemporaryOutput::Commit() {
  fs::path temporary = file_.Path();
  file_.Close();
#ifndef _WIN32
  mode_t mask = umask(0);
  umask(mask);
  if (chmod(temporary.c_str(), 0777 & ~mask) != 0) {
    throw std::runtime_error("cannot mark \"" + DisplayPath(temporary) +
                             "\" executable: " + ErrnoText(errno));
  }
#endif
  std::error_code ec;
  fs::rename(temporary, finalPath_, ec);
  if (ec) {
    throw std::runtime_error("cannot rename \"" + DisplayPath(temporary) + "\" to \"" +
                             DisplayPath(finalPath_) + "\": " + ec.message());
  }
  committed_ = true;
  DisarmInterruptCleanup();
}

}  // namespace sfxkit
