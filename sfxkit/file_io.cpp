/*
 * Converts paths between UTF-8 and the platform's own form, escapes text for display, resolves
 * links, and reads whole files up to a limit. Failure reasons are shaped as the tail of a
 * sentence: ReadBoundedFile puts the file's description and name in front of what ErrorCodeText or
 * StreamFailureReason returns. DisplayPath and Quoted go through PathToUtf8 and DisplayText, so
 * paths in messages are escaped like other text.
 */
#include "sfxkit/file_io.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "runtime/file_stream.h"
#include "runtime/utf.h"

#ifdef _WIN32
#include <windows.h>

#include "runtime/os_error.h"
#include "runtime/unique_handle.h"
#endif

namespace fs = std::filesystem;

namespace sfxkit {

fs::path PathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  return fs::path(runtime::ToWide(utf8));
#else
  return fs::path(std::string(utf8));
#endif
}

std::string PathToUtf8(const fs::path& path) {
#ifdef _WIN32
  return runtime::FromWide(path.native());
#else
  return path.native();
#endif
}

std::string DisplayText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    size_t length = runtime::Utf8SequenceLength(bytes, i);
    // Multi-byte sequences and printable ASCII pass unchanged. What is left is escaped one byte at
    // a time: 0x1B gives the digits at 1 and 11, so it is shown as \x1B.
    if (length > 1 || (length == 1 && b >= 0x20 && b != 0x7F)) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
    ++i;
  }
  return out;
}

fs::path FinalPath(const fs::path& path, std::error_code& ec) {
#ifdef _WIN32
  ec.clear();
  // Access 0 asks for no right to read or write the contents, and FILE_FLAG_BACKUP_SEMANTICS is
  // what lets CreateFileW open a folder.
  runtime::TUniqueFileHandle handle(
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = handle ? GetFinalPathNameByHandleW(handle.Get(), final.data(),
                                               static_cast<DWORD>(final.size()), 0)
                   : 0;
  // When the buffer is too short, the call returns the size it needs, terminating null included;
  // on success it returns the length without the null. A result below the buffer's size therefore
  // means success, and the test is repeated after the second call because the path may have grown
  // in between.
  if (n >= final.size()) {
    final.resize(n);
    n = GetFinalPathNameByHandleW(handle.Get(), final.data(), static_cast<DWORD>(final.size()), 0);
  }
  if (n == 0 || n >= final.size()) {
    ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return {};
  }
  final.resize(n);
  // The result is in the \\?\ namespace; the rest of the program works with ordinary paths.
  if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) return fs::path(L"\\\\" + final.substr(8));
  // The UNC form is tested first because it begins with these four characters too: \\?\UNC\srv\x
  // becomes \\srv\x, while \\?\C:\x becomes C:\x here.
  if (final.compare(0, 4, L"\\\\?\\") == 0) return fs::path(final.substr(4));
  return fs::path(final);
#else
  return fs::canonical(path, ec);
#endif
}

bool IsLink(const fs::path& path) {
#ifdef _WIN32
  // Looks at the entry itself, not at what it leads to. Junctions carry the reparse attribute as
  // well, and a missing path counts as no link.
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
#endif
}

std::string DisplayPath(const fs::path& path) { return DisplayText(PathToUtf8(path)); }

std::string Quoted(const fs::path& path) { return "\"" + DisplayPath(path) + "\""; }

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
  // StreamFailureReason searches the stream's message for this path, so it must get the same
  // string the stream was opened with.
  const std::string utf8 = PathToUtf8(path);
  std::vector<uint8_t> bytes;
  try {
    runtime::TFileStream in(utf8, runtime::TFileMode::kOpenRead);
    const int64_t size = in.Size();
    // Checked before the buffer is sized, so the limit also bounds the memory used.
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
    // For a size of 10 the buffer holds 11 bytes: a file that grew yields 11 and one that shrank
    // perhaps 7, and both differ from 10.
    if (got != static_cast<size_t>(size)) {
      throw std::runtime_error(quoted + " changed while it was being read");
    }
    bytes.resize(got);
  } catch (const runtime::Exception& e) {
    throw std::runtime_error("cannot read " + quoted + ": " + StreamFailureReason(e, utf8));
  }
  return bytes;
}

std::string ErrnoText(int error) {
  std::string text = std::generic_category().message(error);
  // "No such file" is lowered, but "I/O error" keeps its capital because / sorts below Z.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] > 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

namespace {

// "Message." or "Message" to "message", as the end of a sentence.
std::string AsSentenceEnd(std::string text) {
  while (!text.empty() &&
         (text.back() == '.' || text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] > 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string StreamFailureReason(const runtime::Exception& e, std::string_view path) {
  const std::string& message = e.Message();
  const std::string after = "\"" + std::string(path) + "\": ";
  size_t at = message.find(after);
  // A message such as Unable to open "a.bin": Access is denied. is cut to "access is denied"; one
  // of another shape, or about another path, is returned whole.
  if (message.compare(0, 10, "Unable to ") != 0 || at == std::string::npos) return message;
  return AsSentenceEnd(message.substr(at + after.size()));
}

std::string ErrorCodeText(const std::error_code& error) { return AsSentenceEnd(error.message()); }

std::string LastErrorText() {
#ifdef _WIN32
  // Read before anything else, since later calls may overwrite the thread's last error; callers
  // must likewise ask right after the failure.
  DWORD error = GetLastError();
  std::string text = AsSentenceEnd(runtime::SystemErrorText(error));
  if (text.empty()) return "Windows error " + std::to_string(error);
  return text;
#else
  return ErrnoText(errno);
#endif
}

}  // namespace sfxkit
