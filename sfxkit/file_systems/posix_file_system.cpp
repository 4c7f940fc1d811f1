#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "runtime/file_stream.h"
#include "runtime/unique_handle.h"
#include "runtime/utf.h"
#include "sfxkit/file_systems/posix_file_system.h"
#include "sfxkit/file_systems/windows_case.h"

namespace sfxkit {

namespace {

bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

std::string WithSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

struct TDirPolicy {
  using TValue = DIR*;
  static TValue Invalid() noexcept { return nullptr; }
  static void Close(TValue value) noexcept { closedir(value); }
};
using TUniqueDir = runtime::TUniqueAny<TDirPolicy>;

}  // namespace

TPosixFileSystem::TPosixFileSystem(std::string caseInsensitiveBelow) {
  if (!caseInsensitiveBelow.empty()) {
    root_ = WithoutTrailingSlashes(WithSlashes(std::move(caseInsensitiveBelow)));
  }
}

std::map<std::u16string, std::string>& TPosixFileSystem::Listing(const std::string& dir) {
  auto [it, fresh] = listings_.try_emplace(dir);
  if (!fresh) return it->second;
  TUniqueDir handle(opendir(dir.c_str()));
  if (!handle) return it->second;
  while (dirent* entry = readdir(handle.Get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Of two names that differ only in case (possible here, not on Windows), the first in byte
    // order is the one found, whatever order the folder lists them in.
    auto [slot, added] = it->second.try_emplace(UpcaseName(runtime::Utf8ToUtf16(name)), name);
    if (!added && name < slot->second) slot->second = name;
  }
  return it->second;
}

void TPosixFileSystem::Remember(const std::string& resolvedPath) {
  size_t slash = resolvedPath.rfind('/');
  if (slash == std::string::npos) return;
  auto it = listings_.find(resolvedPath.substr(0, slash));
  if (it == listings_.end()) return;
  std::string name = resolvedPath.substr(slash + 1);
  it->second.try_emplace(UpcaseName(runtime::Utf8ToUtf16(name)), name);
}

std::string TPosixFileSystem::Resolve(const std::string& path) {
  std::string slashed = WithSlashes(path);
  if (root_.empty() || slashed.compare(0, root_.size(), root_) != 0 ||
      (slashed.size() > root_.size() && slashed[root_.size()] != '/' && root_ != "/")) {
    return slashed;
  }
  std::string resolved = root_;
  bool missing = false;  // once a part is missing, so is everything below it
  size_t start = root_.size();
  while (start < slashed.size()) {
    if (slashed[start] == '/') {
      ++start;
      continue;
    }
    size_t end = slashed.find('/', start);
    if (end == std::string::npos) end = slashed.size();
    std::string part = slashed.substr(start, end - start);
    start = end;
    std::string candidate = (resolved == "/" ? "" : resolved) + "/" + part;
    struct stat info;
    if (!missing && part != "." && part != ".." && lstat(candidate.c_str(), &info) != 0) {
      auto& listing = Listing(resolved);
      auto found = listing.find(UpcaseName(runtime::Utf8ToUtf16(part)));
      if (found != listing.end()) {
        candidate = (resolved == "/" ? "" : resolved) + "/" + found->second;
      } else {
        missing = true;
      }
    }
    resolved = std::move(candidate);
  }
  if (!slashed.empty() && slashed.back() == '/') resolved += '/';
  return resolved;
}

bool TPosixFileSystem::FileExists(const std::string& path) {
  if (HoldsNul(path)) return false;
  struct stat info;
  return stat(Resolve(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool TPosixFileSystem::DirectoryExists(const std::string& path) {
  if (HoldsNul(path)) return false;
  struct stat info;
  return stat(Resolve(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool TPosixFileSystem::IsReparsePoint(const std::string& path) {
  if (HoldsNul(path)) return false;
  struct stat info;
  return lstat(WithoutTrailingSlashes(Resolve(path)).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

void TPosixFileSystem::ForceDirectories(const std::string& dir) {
  if (HoldsNul(dir)) return;
  std::string resolved = WithoutTrailingSlashes(Resolve(dir));
  for (size_t slash = resolved.find('/', 1);; slash = resolved.find('/', slash + 1)) {
    std::string prefix = resolved.substr(0, slash);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0777) == 0) Remember(prefix);
    if (slash == std::string::npos) break;
  }
}

std::unique_ptr<runtime::TStream> TPosixFileSystem::CreateFileStream(const std::string& path) {
  std::string resolved = HoldsNul(path) ? path : Resolve(path);
  auto stream =
      std::make_unique<runtime::TFileStream>(resolved, runtime::TFileMode::kCreateExclusive);
  Remember(resolved);
  return stream;
}

runtime::EFCreateError TPosixFileSystem::ReparsePointRefusal(const std::string& path) {
  return runtime::CreateFileError(Resolve(path), ELOOP);
}

namespace {

TPosixFileSystem systemFileSystem;

}  // namespace

runtime::TFileSystem& SystemFileSystem() { return systemFileSystem; }

}  // namespace sfxkit
