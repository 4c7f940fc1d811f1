/*
 * Checks and reads the files a user names, turning what goes wrong into one sentence.
 * WhyInputRefused judges a path by its status alone, and ReadBoundedFile relies on it before
 * opening a regular file and reading it against its reported size. ReadSequentialFile takes the
 * other way, for sources that have no size to ask for: it reads piece by piece until the end and
 * counts as it goes.
 */
#include "sfxkit/system/bounded_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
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
#endif

namespace fs = std::filesystem;

namespace sfxkit {

namespace {

const char* FileTypeName(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "no regular file";
  }
}

// Gives the stub "s.exe" when what is set, and just "s.exe" when it is empty, without a leading
// space.
std::string Named(const std::string& what, const fs::path& path) {
  return (what.empty() ? "" : what + " ") + Quoted(path);
}

}  // namespace

std::string WhyInputRefused(const fs::path& path, const std::string& what,
                            const std::string& command) {
  // Only the bare "-" means standard input; a file of that name can still be given as "./-".
  if (path.native() == fs::path("-").native()) {
    return command + " needs " + (what.empty() ? "FILE" : what) +
           " as a file it can seek in, and standard input (\"-\") is none; save it to a file "
           "first";
  }
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return "cannot read " + Named(what, path) + ": " + ErrorCodeText(ec);
  // fs::status follows symbolic links, so a link to a regular file is accepted.
  if (!fs::is_regular_file(status)) {
    return Named(what, path) + " is " + FileTypeName(status.type()) + ", not a file";
  }
  return {};
}

std::vector<uint8_t> ReadBoundedFile(const fs::path& path, int64_t limit, const std::string& what) {
  const std::string quoted = Named(what, path);
  if (std::string why = WhyInputRefused(path, what); !why.empty()) throw std::runtime_error(why);
  const std::string utf8 = PathToUtf8(path);
  std::vector<uint8_t> bytes;
  try {
    runtime::TFileStream in(utf8, runtime::TFileMode::kOpenRead);
    const int64_t size = in.Size();
    if (size > limit) {
      // The shift turns bytes into whole MiB, rounding down: 16777216 >> 20 is 16.
      throw std::runtime_error(quoted + " is " + std::to_string(size) + " bytes, more than the " +
                               std::to_string(limit >> 20) + " MiB it may have");
    }
    // One byte more than it has, so that a file that grew since is caught.
    bytes.resize(static_cast<size_t>(size) + 1);
    size_t got = 0;
    while (got < bytes.size()) {
      // A read may return less than was asked for, so the loop goes on until the buffer is full or
      // a read gives 0.
      size_t n = in.Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    if (got != static_cast<size_t>(size)) {
      throw std::runtime_error(quoted + " changed while it was being read");
    }
    // Drops the spare byte, so the caller gets exactly the file's contents.
    bytes.resize(got);
  } catch (const runtime::Exception& e) {
    throw std::runtime_error("cannot read " + quoted + ": " + StreamFailureReason(e, utf8));
  }
  return bytes;
}

std::vector<uint8_t> ReadSequentialFile(const fs::path& path, int64_t limit,
                                        const std::string& what) {
  const bool standardInput = path.native() == fs::path("-").native();
  const std::string quoted = standardInput ? what + " on standard input" : Named(what, path);
  std::FILE* file = nullptr;
  if (standardInput) {
#ifdef _WIN32
    // In text mode Windows would turn CR LF into LF and take a Ctrl-Z byte for the end of the
    // input.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    file = stdin;
  } else {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) throw std::runtime_error("cannot read " + quoted + ": " + ErrorCodeText(ec));
    // Refused by name here because on Linux fopen opens a folder for reading without complaint,
    // and only the read fails.
    if (fs::is_directory(status)) throw std::runtime_error(quoted + " is a folder, not a file");
#ifdef _WIN32
    file = _wfopen(path.c_str(), L"rb");
#else
    file = std::fopen(path.c_str(), "rb");
#endif
    if (!file) throw std::runtime_error("cannot read " + quoted + ": " + ErrnoText(errno));
  }
  // Holds null for standard input, which unique_ptr does not pass to its deleter, so stdin stays
  // open for the rest of the process.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(
      standardInput ? nullptr : file, [](std::FILE* f) { return std::fclose(f); });
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> piece(size_t{1} << 16);
  for (;;) {
    const size_t n = std::fread(piece.data(), 1, piece.size(), file);
    if (n == 0) break;
    // Tested before the piece is appended, so bytes never outgrows limit. With a limit of 1 MiB,
    // 16 full pieces of 65536 bytes are accepted, and one byte more throws.
    if (static_cast<int64_t>(bytes.size() + n) > limit) {
      throw std::runtime_error(quoted + " holds more than the " + std::to_string(limit >> 20) +
                               " MiB it may have");
    }
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // fread returns 0 both at the end and on an error; without this test a failed read would pass
  // for a shorter file.
  if (std::ferror(file))
    throw std::runtime_error("cannot read " + quoted + ": " + ErrnoText(errno));
  return bytes;
}

}  // namespace sfxkit
