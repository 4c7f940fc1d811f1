#include "sfxkit/file_systems/posix_file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "runtime/file_stream.h"
#include "runtime/unique_handle.h"
#include "runtime/utf.h"
#include "runtime/windows_names.h"
#include "sfxkit/file_systems/windows_case.h"
#include "sfxkit/file_systems/windows_short_names.h"

namespace sfxkit {

namespace {

bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

std::string WithSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

struct TDirPolicy {
  using TValue = DIR*;
  static TValue Invalid() noexcept { return nullptr; }
  static void Close(TValue value) noexcept { closedir(value); }
};
using TUniqueDir = runtime::TUniqueAny<TDirPolicy>;

// The name Windows gives one part: bytes that are no UTF-8 become U+FFFD, as the stub's
// conversion to UTF-16 makes them. Empty, with error set, for a name Windows refuses: a character
// it allows in no name, or more units than a name may hold.
std::string WindowsName(std::string_view name, int& error) {
  const std::u16string wide = runtime::Utf8ToUtf16(name);
  for (char16_t c : wide) {
    if (c < 0x80 &&
        (runtime::IsInvalidNameCharacter(static_cast<char>(c)) || c == u'/' || c == u'\\')) {
      error = EINVAL;
      return {};
    }
  }
  if (wide.size() > runtime::kMaxNameUnits) {
    error = ENAMETOOLONG;
    return {};
  }
  return runtime::Utf16ToUtf8(wide);
}

// Counts the temporary names this process has tried.
unsigned gTemporarySerial = 0;

class TPosixFolder : public runtime::TFolder {
 public:
  explicit TPosixFolder(runtime::TUniqueFileDescriptor fd) : fd_(std::move(fd)) {}

  std::unique_ptr<runtime::TFolder> OpenFolder(std::string_view name, uint32_t& error) override;
  std::unique_ptr<runtime::TNewFile> CreateNewFile(std::string_view name,
                                                   const std::string& path) override;

  int Descriptor() const { return fd_.Get(); }

  // The entry that name (as WindowsName gives it) reaches here, as the folder spells it, or ""
  // when there is none. False, with error set, when name is the short name of another entry.
  bool Existing(const std::string& name, std::string& existing, int& error) {
    struct stat info;
    if (fstatat(fd_.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      existing = name;
      return true;
    }
    const std::u16string wide = runtime::Utf8ToUtf16(name);
    auto& listing = Listing();
    if (auto found = listing.find(UpcaseName(wide)); found != listing.end()) {
      existing = found->second;
      return true;
    }
    existing.clear();
    if (!LooksLikeShortName(wide)) return true;
    for (const auto& [key, entry] : listing) {
      if (MayBeShortNameOf(wide, runtime::Utf8ToUtf16(entry))) {
        error = EINVAL;
        return false;
      }
    }
    return true;
  }

  // Keeps the listing up with what this folder made.
  void Remember(const std::string& name) {
    if (listed_) listing_.try_emplace(UpcaseName(runtime::Utf8ToUtf16(name)), name);
  }

 private:
  // The entries by their names in capitals; read once, on the first name not found as it is.
  std::map<std::u16string, std::string>& Listing() {
    if (listed_) return listing_;
    listed_ = true;
    int copy = dup(fd_.Get());
    TUniqueDir dir(copy >= 0 ? fdopendir(copy) : nullptr);
    if (!dir) {
      if (copy >= 0) close(copy);
      return listing_;
    }
    while (dirent* entry = readdir(dir.Get())) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Of two names that differ only in case (possible here, not on Windows), the first in
      // byte order is the one found, whatever order the folder lists them in.
      auto [slot, added] = listing_.try_emplace(UpcaseName(runtime::Utf8ToUtf16(name)), name);
      if (!added && name < slot->second) slot->second = name;
    }
    return listing_;
  }

  runtime::TUniqueFileDescriptor fd_;
  std::map<std::u16string, std::string> listing_;
  bool listed_ = false;
};

// A file written under a temporary name in its folder, renamed over its own name on commit.
class TPosixNewFile : public runtime::TNewFile {
 public:
  TPosixNewFile(TPosixFolder& folder, std::string name, std::string temporary,
                const std::string& path, runtime::TUniqueFileDescriptor fd)
      : folder_(folder),
        name_(std::move(name)),
        temporary_(std::move(temporary)),
        stream_(WithSlashes(path), std::move(fd)) {}
  ~TPosixNewFile() override {
    if (!committed_) unlinkat(folder_.Descriptor(), temporary_.c_str(), 0);
  }

  runtime::TStream& Stream() override { return stream_; }

  void Commit() override {
    std::string existing;
    int error = 0;
    if (!folder_.Existing(name_, existing, error)) {
      throw runtime::CreateFileError(stream_.Path(), error);
    }
    const std::string& target = existing.empty() ? name_ : existing;
    struct stat info;
    // Windows replaces no folder, nor a link to one.
    if (!existing.empty() && fstatat(folder_.Descriptor(), target.c_str(), &info, 0) == 0 &&
        S_ISDIR(info.st_mode)) {
      throw runtime::CreateFileError(stream_.Path(), EISDIR);
    }
    // Nor a read-only file: one that nobody may write stays as it is.
    if (!existing.empty() &&
        fstatat(folder_.Descriptor(), target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      throw runtime::CreateFileError(stream_.Path(), EACCES);
    }
    // The rename replaces a link or a hard link itself, never what it leads to.
    if (renameat(folder_.Descriptor(), temporary_.c_str(), folder_.Descriptor(), target.c_str()) !=
        0) {
      throw runtime::CreateFileError(stream_.Path(), errno);
    }
    folder_.Remember(target);
    committed_ = true;
  }

 private:
  TPosixFolder& folder_;
  std::string name_;
  std::string temporary_;
  runtime::TFileStream stream_;
  bool committed_ = false;
};

std::unique_ptr<runtime::TFolder> TPosixFolder::OpenFolder(std::string_view name, uint32_t& error) {
  int why = 0;
  const std::string mapped = WindowsName(name, why);
  std::string existing;
  if (why == 0 && Existing(mapped, existing, why) && existing.empty()) {
    if (mkdirat(fd_.Get(), mapped.c_str(), 0777) != 0 && errno != EEXIST) why = errno;
    Remember(mapped);
    existing = mapped;
  }
  if (why != 0) {
    error = static_cast<uint32_t>(why);
    return nullptr;
  }
  // O_NOFOLLOW: a symbolic link there is never entered; it is told as the loop it would be.
  int fd = openat(fd_.Get(), existing.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = static_cast<uint32_t>(errno);
    struct stat info;
    if (fstatat(fd_.Get(), existing.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      error = ELOOP;
    }
    return nullptr;
  }
  return std::make_unique<TPosixFolder>(runtime::TUniqueFileDescriptor(fd));
}

std::unique_ptr<runtime::TNewFile> TPosixFolder::CreateNewFile(std::string_view name,
                                                               const std::string& path) {
  // An empty name names the folder itself.
  if (name.empty()) throw runtime::CreateFileError(WithSlashes(path), EISDIR);
  int why = 0;
  std::string mapped = WindowsName(name, why);
  if (why != 0) throw runtime::CreateFileError(WithSlashes(path), why);
  for (int attempt = 0; attempt < 64; ++attempt) {
    char temporary[16];
    std::snprintf(temporary, sizeof temporary, "~sfx%04x.tmp",
                  (static_cast<unsigned>(getpid()) * 16 + gTemporarySerial++) & 0xFFFF);
    int fd = openat(fd_.Get(), temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return std::make_unique<TPosixNewFile>(*this, std::move(mapped), temporary, path,
                                             runtime::TUniqueFileDescriptor(fd));
    }
    if (errno != EEXIST) throw runtime::CreateFileError(WithSlashes(path), errno);
  }
  throw runtime::CreateFileError(WithSlashes(path), EEXIST);
}

}  // namespace

bool TPosixFileSystem::FileExists(const std::string& path) {
  struct stat info;
  return !HoldsNul(path) && stat(WithSlashes(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool TPosixFileSystem::DirectoryExists(const std::string& path) {
  struct stat info;
  return !HoldsNul(path) && stat(WithSlashes(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void TPosixFileSystem::ForceDirectories(const std::string& dir) {
  if (HoldsNul(dir)) return;
  std::string path = WithSlashes(dir);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0777);
    if (slash == std::string::npos) break;
  }
}

std::unique_ptr<runtime::TFolder> TPosixFileSystem::OpenTargetFolder(const std::string& path,
                                                                     uint32_t& error) {
  if (HoldsNul(path)) {
    error = EINVAL;
    return nullptr;
  }
  const std::string slashed = WithSlashes(path);
  int fd = open(slashed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    ForceDirectories(slashed);
    fd = open(slashed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) {
    error = static_cast<uint32_t>(errno);
    return nullptr;
  }
  return std::make_unique<TPosixFolder>(runtime::TUniqueFileDescriptor(fd));
}

runtime::EFCreateError TPosixFileSystem::CreateError(const std::string& path, uint32_t error) {
  return runtime::CreateFileError(WithSlashes(path), static_cast<int>(error));
}

}  // namespace sfxkit
