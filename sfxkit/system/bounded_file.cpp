#include "sfxkit/system/bounded_file.h"

#include <stdexcept>
#include <system_error>

#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/error_text.h"
#include "sfxkit/system/paths.h"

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

}  // namespace

std::vector<uint8_t> ReadBoundedFile(const fs::path& path, int64_t limit, const std::string& what) {
  const std::string quoted = what + " " + Quoted(path);
  std::error_code ec;
  // Looked at before it is opened: opening a FIFO would wait for a writer.
  fs::file_status status = fs::status(path, ec);
  if (ec) throw std::runtime_error("cannot read " + quoted + ": " + ErrorCodeText(ec));
  if (!fs::is_regular_file(status)) {
    throw std::runtime_error(quoted + " is " + FileTypeName(status.type()) + ", not a file");
  }
  const std::string utf8 = PathToUtf8(path);
  std::vector<uint8_t> bytes;
  try {
    runtime::TFileStream in(utf8, runtime::TFileMode::kOpenRead);
    const int64_t size = in.Size();
    if (size > limit) {
      throw std::runtime_error(quoted + " is " + std::to_string(size) + " bytes, more than the " +
                               std::to_string(limit >> 20) + " MiB it may have");
    }
    // One byte more than it has, so that a file that grew since is caught.
    bytes.resize(static_cast<size_t>(size) + 1);
    size_t got = 0;
    while (got < bytes.size()) {
      size_t n = in.Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    if (got != static_cast<size_t>(size)) {
      throw std::runtime_error(quoted + " changed while it was being read");
    }
    bytes.resize(got);
  } catch (const runtime::Exception& e) {
    throw std::runtime_error("cannot read " + quoted + ": " + StreamFailureReason(e, utf8));
  }
  return bytes;
}

}  // namespace sfxkit
