// bench_ref_inflate: the plainest program that does the stub's essential work, as a yardstick.
//
//   bench_ref_inflate extract SFX DIR         write every entry of SFX below DIR
//   bench_ref_inflate pack LEVEL OUT SOURCE   (native only) pack SOURCE's files into a payload
//                                             with no stub, deflating on one thread
//
// extract reads the payload front to back with no window, no log and no checks beyond what zlib
// needs: for each entry it makes the missing parent folders, creates the file and inflates the
// entry's zlib stream with the same zlib, taking its input 16384 bytes at a time and writing its
// output 16384 bytes at a time, exactly the pieces the stub uses. What the stub spends beyond this
// program is the stub's own overhead.
//
// pack writes the same layout as the builder (metadata with no strings, then one record per file
// in name order) with one ordinary zlib stream per file: the single-threaded baseline for packing.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "payload/metadata_block.h"
#include "payload/payload_format.h"
#include "runtime/little_endian.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#endif

namespace {

// Both buffers in Extract have this size, and no read or inflate call there is given more room
// than that.
constexpr size_t kPiece = payload::kInflateChunkSize;

// Leaves through exit, so callers need no error path. Destructors of locals do not run, and an
// output file that was begun stays as far as it was written.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_ref_inflate: %s\n", what.c_str());
  std::exit(1);
}

#ifdef _WIN32
constexpr char kSeparator = '\\';

// The first call only measures, the second converts. The length is passed explicitly, so no
// terminating zero is counted; an empty string gives n = 0 and an empty result.
std::wstring Wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// With length -1 the count includes the terminating zero: "abc" gives n = 4 and a string of 3, and
// the second call puts the zero on the string's own terminator.
std::string Utf8(const wchar_t* wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// Has the same members as the POSIX class below, so Extract is written once for both systems. A
// failed open ends the program, so a constructed object holds an open handle.
class TInput {
 public:
  explicit TInput(const std::string& path) {
    handle_ = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) Fail("cannot open " + path);
  }
  ~TInput() { CloseHandle(handle_); }
  int64_t Size() {
    LARGE_INTEGER size;
    GetFileSizeEx(handle_, &size);
    return size.QuadPart;
  }
  void Seek(int64_t at) {
    LARGE_INTEGER to;
    to.QuadPart = at;
    SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN);
  }
  // May return fewer bytes than asked for. 0 stands for both the end of the file and a failed
  // read, so callers compare the count with what they need.
  size_t Read(void* buffer, size_t count) {
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(count), &got, nullptr)) return 0;
    return got;
  }

 private:
  HANDLE handle_;
};

// Creates the file or empties an existing one. A short write counts as a failure, so the caller
// never has to resume one.
class TOutput {
 public:
  explicit TOutput(const std::string& path) {
    handle_ = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) Fail("cannot create " + path);
  }
  ~TOutput() { CloseHandle(handle_); }
  void Write(const void* data, size_t count) {
    DWORD written = 0;
    if (!WriteFile(handle_, data, static_cast<DWORD>(count), &written, nullptr) ||
        written != count) {
      Fail("write failed");
    }
  }

 private:
  HANDLE handle_;
};

bool DirectoryExists(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  // The invalid value has all its bits set, so the directory bit alone would take a missing path
  // for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The result is dropped: a folder that could not be made shows when TOutput fails to create the
// file in it.
void MakeDirectory(const std::string& path) { CreateDirectoryW(Wide(path).c_str(), nullptr); }
#else
constexpr char kSeparator = '/';

class TInput {
 public:
  explicit TInput(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {
    if (fd_ < 0) Fail("cannot open " + path);
  }
  ~TInput() { close(fd_); }
  // Finds the size by moving to the end of the file, so the caller must Seek before it reads
  // again.
  int64_t Size() { return lseek(fd_, 0, SEEK_END); }
  void Seek(int64_t at) { lseek(fd_, at, SEEK_SET); }
  size_t Read(void* buffer, size_t count) {
    ssize_t got = read(fd_, buffer, count);
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

 private:
  int fd_;
};

class TOutput {
 public:
  explicit TOutput(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) {
    if (fd_ < 0) Fail("cannot create " + path);
  }
  ~TOutput() { close(fd_); }
  void Write(const void* data, size_t count) {
    if (write(fd_, data, count) != static_cast<ssize_t>(count)) Fail("write failed");
  }

 private:
  int fd_;
};

bool DirectoryExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void MakeDirectory(const std::string& path) { mkdir(path.c_str(), 0755); }
#endif

// Makes path and its missing parents; path ends in a separator.
void ForceDirectories(const std::string& path) {
  // Ends the recursion at the first folder that exists, or at the empty parent of a relative path.
  if (path.empty() || DirectoryExists(path)) return;
  // The search starts before the closing separator, or it would find that one again: for "a/b/" it
  // starts at index 2, finds index 1 and recurses with "a/". Parents come first because
  // MakeDirectory makes one level only.
  size_t cut = path.find_last_of(kSeparator, path.size() >= 2 ? path.size() - 2 : 0);
  if (cut != std::string::npos) ForceDirectories(path.substr(0, cut + 1));
  MakeDirectory(path);
}

// Reads a little-endian integer at the current position; width is at most 8, the size of the
// buffer. A 4-byte value keeps its sign: FF FF FF FF becomes -1, not 4294967295, so a range check
// on a length can reject it.
int64_t ReadInt(TInput& input, size_t width) {
  uint8_t bytes[8] = {};
  if (input.Read(bytes, width) != width) Fail("the payload ends inside a field");
  const uint64_t value = runtime::LoadLittleEndian(bytes, static_cast<int>(width));
  if (width == 4) return static_cast<int32_t>(value);
  return static_cast<int64_t>(value);
}

// A length of zero or less gives an empty string and reads nothing.
std::string ReadString(TInput& input, int64_t length) {
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0 && input.Read(text.data(), text.size()) != text.size()) Fail("short string");
  return text;
}

// Works from the end of the file to the front: the trailer gives the metadata's offset, and the
// records follow the metadata block up to the trailer.
void Extract(const std::string& sfxPath, std::string dir) {
  if (dir.empty() || dir.back() != kSeparator) dir += kSeparator;
  TInput input(sfxPath);
  int64_t size = input.Size();
  input.Seek(size - payload::kTrailerSize);
  int64_t metadataOffset = ReadInt(input, 8);
  char magic[4];
  if (input.Read(magic, 4) != 4 || std::memcmp(magic, payload::kTrailerMagic, 4) != 0) {
    Fail("not a self-extracting file");
  }
  input.Seek(metadataOffset);
  if (input.Read(magic, 4) != 4 || std::memcmp(magic, payload::kMetadataMagic, 4) != 0) {
    Fail("no metadata");
  }
  payload::TMetadata metadata;
  // The callbacks read from the current file position, so the fields must be requested in the
  // order in which they are stored.
  payload::ReadMetadataFields(
      metadata, [&] { return static_cast<int32_t>(ReadInt(input, 4)); },
      [&](int32_t length, std::string& text) { text = ReadString(input, length); });
  // From here on position is the offset of the next record, calculated from the lengths read and
  // not asked of the file.
  int64_t position = metadataOffset + payload::MetadataBlockSize(metadata);

  std::unique_ptr<uint8_t[]> in(new uint8_t[kPiece]);
  std::unique_ptr<uint8_t[]> out(new uint8_t[kPiece]);
  while (position < size - payload::kTrailerSize) {
    int64_t nameLength = ReadInt(input, 4);
    // A name length out of range ends the extraction without an error; the entries before it stay
    // written.
    if (nameLength < payload::kMinNameLength || nameLength > payload::kMaxNameLength) break;
    std::string name = ReadString(input, nameLength);
    int64_t unpacked = ReadInt(input, 8);
    int64_t packed = ReadInt(input, 8);
    // Moved past the whole record before its data is read, so that the Seek after inflating can go
    // straight to the next one. With a name of 5 bytes and 100 packed bytes it grows by
    // kEntryFixedSize + 105.
    position += payload::kEntryFixedSize + nameLength + (packed > 0 ? packed : 0);
    for (char& c : name) {
      if (c == '/' || c == '\\') c = kSeparator;
    }
    std::string path = dir + name;
    // The + 1 keeps the separator that ForceDirectories expects at the end. One is always found,
    // since dir ends in one.
    ForceDirectories(path.substr(0, path.find_last_of(kSeparator) + 1));

    // Created before the size is looked at, so an entry with no bytes still gives an empty file.
    TOutput output(path);
    // The zeroed fields matter to inflateInit2: null allocators select zlib's own, and no input is
    // pending yet.
    z_stream z{};
    if (inflateInit2(&z, payload::kZlibWindowBits) != Z_OK) Fail("inflateInit2");
    int64_t packedLeft = packed > 0 ? packed : 0;
    int64_t remaining = unpacked;
    while (remaining > 0) {
      // Capped at what the entry still lacks, so the file never grows past its stated size. An
      // entry of 40000 bytes is written as 16384, 16384 and 7232.
      size_t want = remaining < static_cast<int64_t>(kPiece) ? static_cast<size_t>(remaining)
                                                              : kPiece;
      z.next_out = out.get();
      z.avail_out = static_cast<uInt>(want);
      int rc = Z_OK;
      // Fills one output piece, which may take several reads or none: input left over in z carries
      // on into the next round.
      while (z.avail_out > 0 && rc == Z_OK) {
        // Refilled only when zlib has used up the buffer, as a read would overwrite bytes not yet
        // consumed.
        if (z.avail_in == 0 && packedLeft > 0) {
          size_t take = packedLeft < static_cast<int64_t>(kPiece) ? static_cast<size_t>(packedLeft)
                                                                  : kPiece;
          size_t got = input.Read(in.get(), take);
          if (got == 0) Fail("the payload ends inside packed data");
          packedLeft -= static_cast<int64_t>(got);
          z.next_in = in.get();
          z.avail_in = static_cast<uInt>(got);
        }
        // If the packed data runs out before the stream does, inflate can make no progress and
        // returns Z_BUF_ERROR, which leaves the loop and ends in Fail below.
        rc = inflate(&z, Z_NO_FLUSH);
      }
      if (rc != Z_OK && rc != Z_STREAM_END) Fail(std::string("inflate: ") + zError(rc));
      size_t produced = want - z.avail_out;
      if (produced == 0) break;
      output.Write(out.get(), produced);
      remaining -= static_cast<int64_t>(produced);
      // A stream that ends early ends the entry too, with the bytes it gave.
      if (rc == Z_STREAM_END) break;
    }
    inflateEnd(&z);
    // Whatever of the packed data the inflater did not need is skipped, as the reader does.
    if (packedLeft > 0) input.Seek(position);
  }
}

#ifndef _WIN32
// The counterpart of ReadInt: grows the vector first, then stores into the new tail. With 9 bytes
// present and a width of 8, the value lands at offsets 9 to 16.
void PutInt(std::vector<uint8_t>& out, int64_t value, size_t width) {
  out.resize(out.size() + width);
  runtime::StoreLittleEndian(static_cast<uint64_t>(value), out.data() + out.size() - width,
                             static_cast<int>(width));
}

void Pack(int level, const std::string& outPath, const std::string& source) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(source)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  // Directory iteration has no specified order; sorting gives the same record order for the same
  // tree.
  std::sort(files.begin(), files.end());

  FILE* out = std::fopen(outPath.c_str(), "wb");
  if (!out) Fail("cannot create " + outPath);
  // Writes at the current file position, which serves both for appending and for filling in the
  // packed size later.
  auto put = [out](const std::vector<uint8_t>& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) Fail("write failed");
  };
  std::vector<uint8_t> head;
  if (!payload::AppendMetadataBlock(payload::TMetadata(), head)) Fail("metadata");
  put(head);

  constexpr size_t kInputPiece = 1 << 16;
  std::vector<uint8_t> in(kInputPiece), deflated(kInputPiece * 2);
  for (const fs::path& file : files) {
    // Relative to source and with forward slashes on every system; Extract turns them into its own
    // separator.
    std::string name = fs::relative(file, source).generic_string();
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) Fail("cannot open " + file.string());
    // PackedSize is known only at the end: the stream goes straight to the output and the field
    // is filled in afterwards, so memory stays small whatever the file's size.
    std::vector<uint8_t> record;
    PutInt(record, static_cast<int64_t>(name.size()), 4);
    record.insert(record.end(), name.begin(), name.end());
    // Written before the file is read, and Extract stops at this many bytes, so the file must not
    // change while it is packed.
    PutInt(record, static_cast<int64_t>(fs::file_size(file)), 8);
    // The record is not written yet, so ftell gives its start. With a name of 5 bytes the record
    // holds 4 + 5 + 8 = 17 bytes here, and the field lies 17 bytes further on.
    long packedSizeAt = std::ftell(out) + static_cast<long>(record.size());
    PutInt(record, 0, 8);
    put(record);
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) Fail("deflateInit");
    int64_t packed = 0;
    for (bool last = false; !last;) {
      size_t got = std::fread(in.data(), 1, in.size(), f);
      // A short read marks the end. A file of exactly 65536 bytes takes a second read of 0 bytes
      // to finish its stream, and an empty file still gets a complete, empty zlib stream.
      last = got < in.size();
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(got);
      // A full output buffer may mean that more is waiting, so deflate is called again until it
      // leaves room. Only then is the input used up, or the stream finished on the last round.
      do {
        z.next_out = deflated.data();
        z.avail_out = static_cast<uInt>(deflated.size());
        deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        size_t n = deflated.size() - z.avail_out;
        if (std::fwrite(deflated.data(), 1, n, out) != n) Fail("write failed");
        packed += static_cast<int64_t>(n);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::fclose(f);
    std::vector<uint8_t> size;
    PutInt(size, packed, 8);
    // Goes back to overwrite the 8 zero bytes, then returns to the end; without the second seek
    // the next record would be written over this one's packed data.
    std::fseek(out, packedSizeAt, SEEK_SET);
    put(size);
    std::fseek(out, 0, SEEK_END);
  }
  std::vector<uint8_t> trailer;
  // The metadata offset is 0 because no stub precedes the block: it starts the file.
  PutInt(trailer, 0, 8);
  trailer.insert(trailer.end(), payload::kTrailerMagic, payload::kTrailerMagic + 4);
  put(trailer);
  // Closing flushes what stdio still buffers, so a write error may show only here.
  if (std::fclose(out) != 0) Fail("write failed");
}
#endif

int Usage() {
  std::fprintf(stderr,
               "usage: bench_ref_inflate extract SFX DIR\n"
               "       bench_ref_inflate pack LEVEL OUT SOURCE\n");
  return 2;
}

// Takes its arguments as UTF-8 strings on Windows, so one dispatcher serves both entry points. The
// exit status is 0 when done, 2 for wrong usage, and 1 through Fail.
int Main(int argc, const std::string* argv) {
  if (argc == 4 && argv[1] == "extract") {
    Extract(argv[2], argv[3]);
    return 0;
  }
#ifndef _WIN32
  if (argc == 5 && argv[1] == "pack") {
    Pack(std::atoi(argv[2].c_str()), argv[3], argv[4]);
    return 0;
  }
#endif
  return Usage();
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::unique_ptr<std::string[]> args(new std::string[argc]);
  // The wide arguments are converted here, and Wide turns paths back for the system calls, so
  // names outside the ANSI code page survive.
  for (int i = 0; i < argc; ++i) args[i] = Utf8(argv[i]);
  return Main(argc, args.get());
}
#else
int main(int argc, char** argv) {
  std::unique_ptr<std::string[]> args(new std::string[argc]);
  for (int i = 0; i < argc; ++i) args[i] = argv[i];
  return Main(argc, args.get());
}
#endif
