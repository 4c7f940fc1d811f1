// Files and paths for the builder on Linux and on Windows. Paths are UTF-8 strings at the
// builder's edges and std::filesystem::path inside; on Windows every call goes through the wide
// API, so names outside the ANSI code page work.
#ifndef SFX_SFXKIT_FILE_IO_H_
#define SFX_SFXKIT_FILE_IO_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "sfxkit/payload_writer.h"

namespace sfxkit {

std::filesystem::path PathFromUtf8(std::string_view utf8);
// On Linux the name's bytes as they are (possibly not UTF-8); on Windows UTF-8 from UTF-16.
std::string PathToUtf8(const std::filesystem::path& path);
// A path for messages: invalid UTF-8 and control bytes shown as \xNN.
std::string DisplayPath(const std::filesystem::path& path);
std::string DisplayText(std::string_view bytes);

// The C library's text for an errno value, lower-case first letter, as a message ends in it.
std::string ErrnoText(int error);

// A file opened with the C library, closed by the destructor. Every failure throws
// std::runtime_error with a sentence that names the file.
class TFile {
 public:
  TFile() = default;
  ~TFile();
  TFile(TFile&& other) noexcept;
  TFile& operator=(TFile&& other) noexcept;

  static TFile OpenForReading(const std::filesystem::path& path);
  // Creates path anew for reading and writing; fails when it exists.
  static TFile CreateExclusive(const std::filesystem::path& path);

  // Reads up to size bytes at offset; returns how many were read (fewer only at the end).
  size_t ReadAt(int64_t offset, void* buffer, size_t size);
  void Write(const void* data, size_t size);
  void WriteAt(int64_t offset, const void* data, size_t size);
  void SeekToEnd();
  int64_t Size();
  // Flushes and closes; throws when the data could not be written in full.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  void Seek(int64_t offset, int origin);
  [[noreturn]] void Fail(const char* what, int error) const;

  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
};

// The output of a pack: a temporary file beside the final one, renamed into place by Commit and
// removed by the destructor if Commit was never reached. Between creation and Commit an
// interrupt (SIGINT, SIGTERM, SIGHUP) removes the temporary file before the process ends.
class TTemporaryOutput : public TByteSink {
 public:
  explicit TTemporaryOutput(const std::filesystem::path& finalPath);
  ~TTemporaryOutput() override;
  TTemporaryOutput(const TTemporaryOutput&) = delete;
  TTemporaryOutput& operator=(const TTemporaryOutput&) = delete;

  void Write(const void* data, size_t size) override;
  void WriteAt(int64_t offset, const void* data, size_t size) override;
  int64_t Position() const override { return position_; }

  // Closes the file, marks it executable and renames it to the final path.
  void Commit();
  const std::filesystem::path& TemporaryPath() const { return file_.Path(); }

 private:
  std::filesystem::path finalPath_;
  TFile file_;
  int64_t position_ = 0;
  bool committed_ = false;
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_FILE_IO_H_
