/*
 * Finds where an output name leads, then writes there so that a file being replaced changes in a
 * single rename. Resolve does the looking, and both WhyOutputRefused and ResolveOutput take its
 * result, so an early check and the real run refuse by the same rules. A TOutputFile made from the
 * target gathers bytes in a buffer and passes them on to a stream or a descriptor. For a file to
 * be replaced, that stream leads to a temporary file, which Commit syncs and renames; without a
 * successful Commit the destructor removes it. TTemporaryName names and removes a temporary file
 * in the same way.
 */
#include "sfxkit/system/output_file.h"

#include <cstring>
#include <stdexcept>
#include <system_error>

#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/error_text.h"
#include "sfxkit/system/paths.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include "runtime/windows_names.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace sfxkit {

namespace {

unsigned long ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned long>(_getpid());
#else
  return static_cast<unsigned long>(getpid());
#endif
}

#ifdef _WIN32
// A name the system hands to a device, not to a file system: NUL, CON, COM1, ... as the last
// part, or anything in the \\.\ namespace.
bool IsWindowsDevicePath(const fs::path& path) {
  const std::wstring& native = path.native();
  if (native.size() >= 4 && (native[0] == L'\\' || native[0] == L'/') &&
      (native[1] == L'\\' || native[1] == L'/') && native[2] == L'.' &&
      (native[3] == L'\\' || native[3] == L'/')) {
    return true;
  }
  return runtime::IsReservedDeviceName(PathToUtf8(path.filename()));
}
#endif

// The descriptor of this process that a name stands for, or -1: "-" is standard output, and on
// POSIX the names the system gives its descriptors (which as links would lead to "pipe:[...]" or
// to the file behind the descriptor, not to the descriptor itself).
int DescriptorNamed(const fs::path& path) {
  // The whole name is compared as text, so "./-" is an ordinary file called "-", while "-" is
  // descriptor 1.
  const std::string name = PathToUtf8(path);
  if (name == "-") return 1;
#ifndef _WIN32
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  if (name == "/dev/stdin") return 0;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // Nine digits at most keep std::stoi in range: 999999999 is below 2147483647. "/dev/fd/3"
    // gives 3; "/dev/fd/", "/dev/fd/3x" and a longer number give -1 and are then looked up as
    // ordinary paths.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    return std::stoi(digits);
  }
#endif
  return -1;
}

// Why the open descriptor cannot take the output; empty when it can.
std::string WhyDescriptorRefused(int descriptor, const std::string& given) {
  const std::string named =
      given +
      (descriptor == 1 ? " (standard output)" : " (descriptor " + std::to_string(descriptor) + ")");
#ifdef _WIN32
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return named + " is not open";
  DWORD mode = 0;
  // GetFileType calls NUL a character device too; GetConsoleMode succeeds for a console alone, so
  // output sent to NUL is still accepted.
  if (GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode)) {
    return named +
           " is the console, which must not get a binary file; send it to a file or a "
           "pipe";
  }
#else
  struct stat info;
  if (fstat(descriptor, &info) != 0) return named + " is not open";
  const int flags = fcntl(descriptor, F_GETFL);
  // The access mode is a field of several bits in which O_RDONLY is 0, so it has to be masked out
  // and compared; it cannot be tested as a flag.
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return named + " is open for reading only";
  if (S_ISDIR(info.st_mode)) return named + " is a folder";
  if (isatty(descriptor)) {
    return named + " is a terminal, which must not get a binary file; send it to a file or a pipe";
  }
#endif
  return {};
}

// What Resolve found. When descriptor is 0 or more, the output is that descriptor and status was
// not filled in for it; callers must look at refusal first, then descriptor, then status.
struct TResolved {
  fs::path path;
  fs::file_status status;
  bool throughLink = false;
  int descriptor = -1;
  std::string refusal;  // empty when path can be written
};

TResolved Resolve(const fs::path& output) {
  TResolved r;
  const std::string given = "the output " + Quoted(output);
  if (output.empty()) {
    r.refusal = "the output name is empty; name the file to write with -o FILE";
    return r;
  }
  r.path = output;
  // This comes before any look at the file system: /dev/stdout exists as a link, and following it
  // would lead away from the descriptor.
  r.descriptor = DescriptorNamed(output);
  if (r.descriptor >= 0) {
    r.refusal = WhyDescriptorRefused(r.descriptor, given);
    return r;
  }
#ifdef _WIN32
  if (IsWindowsDevicePath(output)) {
    // The type is set by hand, without asking the file system about a device name; ResolveOutput
    // turns it into kWriteThrough.
    r.status = fs::file_status(fs::file_type::character);
    return r;
  }
  // What exists is written where it finally leads: through a link or junction, and through what
  // Wine shows of a POSIX link.
  std::error_code ec;
  if (fs::exists(output, ec)) {
    fs::path final = FinalPath(output, ec);
    if (!ec) {
      r.throughLink = IsLink(output);
      r.path = final;
    }
  }
  r.status = fs::status(r.path, ec);
  if (ec && r.status.type() != fs::file_type::not_found) {
    r.refusal = "cannot look at " + Quoted(output) + ": " + ErrorCodeText(ec);
    return r;
  }
#else
  // Linux gives up after 40 links in one path; so do we.
  constexpr int kMaxLinkHops = 40;
  std::error_code ec;
  // Follows the links at the end of the path one by one, instead of asking for the final path at
  // once, so that each target can be checked for a descriptor name and a link to a file not yet
  // there still gives the path to create.
  for (int hops = 0;; ++hops) {
    r.status = fs::symlink_status(r.path, ec);
    // A missing file may set ec as well, so the type tells it apart from a real failure; it is
    // dealt with in the switch below.
    if (ec && r.status.type() != fs::file_type::not_found) {
      r.refusal = "cannot look at " + Quoted(r.path) + ": " + ErrorCodeText(ec);
      return r;
    }
    if (!fs::is_symlink(r.status)) break;
    // Here 40 links have been followed and the path is still a link, so a chain of 40 passes and
    // one of 41 is refused.
    if (hops == kMaxLinkHops) {
      r.refusal = given + " is a symbolic link that leads round in a circle";
      return r;
    }
    fs::path to = fs::read_symlink(r.path, ec);
    if (ec) {
      r.refusal = "cannot read the symbolic link " + Quoted(r.path) + ": " + ErrorCodeText(ec);
      return r;
    }
    // A relative target counts from the folder of the link, not from the current one: out/latest
    // pointing to v2.exe becomes out/v2.exe.
    r.path = to.is_absolute() ? to : r.path.parent_path() / to;
    r.throughLink = true;
    r.descriptor = DescriptorNamed(r.path);
    if (r.descriptor >= 0) {
      r.refusal = WhyDescriptorRefused(
          r.descriptor, given + " is a symbolic link to " + Quoted(r.path) + ", which");
      return r;
    }
  }
#endif
  const std::string what =
      r.throughLink ? given + " is a symbolic link to " + Quoted(r.path) + ", which" : given;
  switch (r.status.type()) {
    case fs::file_type::directory:
      r.refusal =
          what + " is a folder; name the file to write, such as " + Quoted(output / "setup.exe");
      break;
    case fs::file_type::socket:
      r.refusal = what + " is a socket, which cannot be written as a file";
      break;
    case fs::file_type::not_found: {
      // A name such as "new/" has no last part, and the temporary name is made by adding to that
      // last part.
      if (!r.path.has_filename()) {
        r.refusal = given + " ends in a separator, so it names a folder, not a file";
        break;
      }
      // The temporary file goes beside it, so its folder must be there already.
      const fs::path folder = r.path.parent_path();
      // A bare name such as "setup.exe" lies in the current folder, so there is no folder to
      // check.
      if (folder.empty()) break;
      // fs::status follows links, so a link to a folder is accepted as the folder. If the look
      // fails for another reason, such as missing rights, nothing is refused here and creating the
      // temporary file reports the error.
      const fs::file_status where = fs::status(folder, ec);
      if (where.type() == fs::file_type::not_found) {
        r.refusal = what + " would lie in the folder " + Quoted(folder) + ", which does not exist";
      } else if (!ec && !fs::is_directory(where)) {
        r.refusal = what + " would lie in " + Quoted(folder) + ", which is not a folder";
      }
      break;
    }
    default:
      break;
  }
  return r;
}

}  // namespace

std::string WhyOutputRefused(const fs::path& output) { return Resolve(output).refusal; }

TOutputTarget ResolveOutput(const fs::path& output) {
  TResolved r = Resolve(output);
  if (!r.refusal.empty()) throw std::runtime_error(r.refusal);
  TOutputTarget target;
  target.given = output;
  target.path = r.path;
  if (r.descriptor >= 0) {
    target.kind = TOutputKind::kDescriptor;
    target.descriptor = r.descriptor;
    return target;
  }
  // Taken from the status Resolve already read, so existed and kind describe the same look at the
  // path.
  target.existed = fs::exists(r.status);
  switch (r.status.type()) {
    case fs::file_type::character:
    case fs::file_type::block:
    case fs::file_type::fifo:
      target.kind = TOutputKind::kWriteThrough;
      break;
    default:
      target.kind = TOutputKind::kReplaceFile;
      break;
  }
  return target;
}

// Each kind sets writtenPath_; stream_ stays null for a descriptor, which is how WriteThrough
// knows to use WriteDescriptor, and guard_ is made just for a temporary file, since a device must
// not be deleted.
TOutputFile::TOutputFile(const TOutputTarget& target) : target_(target) {
  if (target.kind == TOutputKind::kDescriptor) {
    writtenPath_ = target.given;
#ifdef _WIN32
    // The C runtime would turn every "\n" written through it into "\r\n"; the handle takes bytes.
    _setmode(target.descriptor, _O_BINARY);
#endif
    return;
  }
  if (target.kind == TOutputKind::kWriteThrough) {
    writtenPath_ = target.path;
    const std::string path = PathToUtf8(writtenPath_);
    try {
      stream_ = std::make_unique<runtime::TFileStream>(path, runtime::TFileMode::kOpenWrite);
    } catch (const runtime::Exception& e) {
      throw std::runtime_error("cannot write " + Quoted(target.given) + ": " +
                               StreamFailureReason(e, path));
    }
    return;
  }
  std::error_code ec;
  for (int attempt = 0;; ++attempt) {
    // Starts again from the target's path in each round, because += extends the name: process 812
    // tries setup.exe.sfxkit-812-0.tmp, then setup.exe.sfxkit-812-1.tmp. Lying in the target's own
    // folder, the file can be renamed without crossing to another file system.
    writtenPath_ = target.path;
    writtenPath_ += PathFromUtf8(".sfxkit-" + std::to_string(ProcessId()) + "-" +
                                 std::to_string(attempt) + ".tmp");
    // symlink_status does not follow links, so a link that leads nowhere still counts as a taken
    // name. After attempt 100 the loop stops with that name, free or not.
    if (!fs::exists(fs::symlink_status(writtenPath_, ec)) || attempt >= 100) break;
  }
  const std::string path = PathToUtf8(writtenPath_);
  {
#ifndef _WIN32
    // No signal between creating the file and guarding it.
    TBlockInterrupts blocked;
#endif
    try {
      stream_ = std::make_unique<runtime::TFileStream>(path, runtime::TFileMode::kCreateNew);
    } catch (const runtime::Exception& e) {
      throw std::runtime_error("cannot create the temporary file " + Quoted(writtenPath_) +
                               " beside the output: " + StreamFailureReason(e, path));
    }
    guard_ = std::make_unique<TRemoveOnInterrupt>(writtenPath_);
  }
}

TOutputFile::~TOutputFile() {
  // Devices and descriptors have nothing to remove; bytes still gathered for them are dropped when
  // Commit was not reached.
  if (committed_ || target_.kind != TOutputKind::kReplaceFile) return;
  // The file is closed before it is removed. guard_ is a member and so outlives this body, which
  // keeps a signal covered until the removal is done. The error code keeps the destructor from
  // throwing.
  stream_.reset();
  std::error_code ec;
  fs::remove(writtenPath_, ec);
}

void TOutputFile::FailWriting() {
  // Read first, because building the message may make calls that change the system's last error.
  std::string reason = LastErrorText();
  throw std::runtime_error("cannot write " + Quoted(target_.given) + ": " + reason);
}

void TOutputFile::WriteThrough(const uint8_t* data, size_t size) {
  while (size > 0) {
    // A write may take fewer bytes than offered, so the loop goes on from where it stopped; 0
    // means failure, and FailWriting does not return.
    size_t put = stream_ ? stream_->Write(data, size) : WriteDescriptor(data, size);
    if (put == 0) FailWriting();
    data += put;
    size -= put;
  }
}

size_t TOutputFile::WriteDescriptor(const uint8_t* data, size_t size) {
  constexpr size_t kMaxChunk = size_t{1} << 30;
  // One call takes at most 1 GiB, which fits the DWORD that WriteFile expects; WriteThrough comes
  // back for the rest, so 3 GiB need at least three calls.
  const size_t chunk = size < kMaxChunk ? size : kMaxChunk;
#ifdef _WIN32
  DWORD put = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(target_.descriptor));
  if (!WriteFile(handle, data, static_cast<DWORD>(chunk), &put, nullptr)) return 0;
  return put;
#else
  for (;;) {
    const ssize_t put = ::write(target_.descriptor, data, chunk);
    if (put > 0) return static_cast<size_t>(put);
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no error, so one is set here to give FailWriting a reason to report.
    if (put == 0) errno = ENOSPC;
    return 0;
  }
#endif
}

void TOutputFile::Flush() {
  WriteThrough(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void TOutputFile::Write(const void* data, size_t size) {
  auto p = static_cast<const uint8_t*>(data);
  // With 1048000 bytes gathered, 1000 more would exceed 1048576, so the old ones go out first and
  // the 1000 are gathered. A buffer filled exactly stays until the next write or Commit. Pieces of
  // kBufferSize or more skip the buffer, after the flush that keeps the order.
  if (buffer_.size() + size > kBufferSize) {
    Flush();
    if (size >= kBufferSize) {
      WriteThrough(p, size);
      position_ += static_cast<int64_t>(size);
      return;
    }
  }
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  buffer_.insert(buffer_.end(), p, p + size);
  position_ += static_cast<int64_t>(size);
}

void TOutputFile::WriteAt(int64_t offset, const void* data, size_t size) {
  if (!CanWriteAt()) throw std::logic_error("WriteAt on an output that cannot go back");
  // The file offset of the buffer's first byte. With position_ 5000 and 1000 bytes gathered it is
  // 4000: 8 bytes at 4100 are changed at index 100 of the buffer, while 8 bytes at 3996 begin
  // before it and take the path through the file.
  const int64_t gathered = position_ - static_cast<int64_t>(buffer_.size());
  if (offset >= gathered && offset + static_cast<int64_t>(size) <= position_) {
    std::memcpy(buffer_.data() + (offset - gathered), data, size);
    return;
  }
  Flush();
  if (stream_->Seek(offset, runtime::TSeekOrigin::kBeginning) != offset) FailWriting();
  WriteThrough(static_cast<const uint8_t*>(data), size);
  // Back to the end, since later writes go to wherever the stream stands; position_ itself does
  // not change.
  if (stream_->Seek(position_, runtime::TSeekOrigin::kBeginning) != position_) FailWriting();
}

void TOutputFile::Commit(std::optional<fs::perms> mode) {
  // If any step from here on throws, committed_ stays false and the destructor removes the
  // temporary file, leaving the target as it was.
  Flush();
  if (target_.kind != TOutputKind::kReplaceFile) {
    stream_.reset();
    committed_ = true;
    return;
  }
  // The rename must not make a file visible whose data is not yet on disk.
  if (!stream_->Sync()) FailWriting();
  stream_.reset();
  std::error_code ec;
#ifndef _WIN32
  if (!mode) {
    // umask can be read only by setting it, so it is put back at once. A mask of 022 gives 0777 &
    // ~022 = 0755.
    mode_t mask = umask(0);
    umask(mask);
    mode = static_cast<fs::perms>(0777 & ~mask);
  }
#endif
  if (mode) {
    fs::permissions(writtenPath_, *mode, ec);
    if (ec) {
      throw std::runtime_error("cannot set the permissions of " + Quoted(writtenPath_) + ": " +
                               ErrorCodeText(ec));
    }
  }
  fs::rename(writtenPath_, target_.path, ec);
  if (ec) {
    throw std::runtime_error("cannot rename " + Quoted(writtenPath_) + " to " +
                             Quoted(target_.path) + ": " + ErrorCodeText(ec));
  }
  committed_ = true;
  // Released after the rename: until then a signal must still remove the temporary file, and
  // afterwards nothing is left under that name.
  guard_.reset();
}

TTemporaryName::TTemporaryName(const fs::path& beside, const char* tag) {
  std::error_code ec;
  for (int attempt = 0;; ++attempt) {
    path_ = beside;
    path_ += PathFromUtf8(".sfxkit-" + std::string(tag) + "-" + std::to_string(ProcessId()) + "-" +
                          std::to_string(attempt) + ".tmp");
    if (!fs::exists(fs::symlink_status(path_, ec)) || attempt >= 100) break;
  }
  // Only a name is chosen here and no file is made, so the guard is in place before the other
  // program creates it. Removing a name that was never used does no harm.
  guard_ = std::make_unique<TRemoveOnInterrupt>(path_);
}

TTemporaryName::~TTemporaryName() {
  if (kept_) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

}  // namespace sfxkit
