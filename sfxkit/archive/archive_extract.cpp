#include "sfxkit/archive/archive_extract.h"

#include <stdexcept>

#include "payload/extraction_run.h"
#include "runtime/file_stream.h"
#include "runtime/file_system.h"
#include "sfxkit/archive/archive_listing.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/paths.h"

#ifndef _WIN32
#include "sfxkit/file_systems/posix_file_system.h"
#endif

namespace fs = std::filesystem;

namespace sfxkit {

namespace {

// Takes what the run reports for the terminal; the window's other services and the shell steps
// have nothing to do here.
class TExtractHost : public payload::TWindowlessHost {
 public:
  explicit TExtractHost(const std::function<void(const std::string&)>& onFile) : onFile_(onFile) {}

  void EntryWritten(const payload::TEntryHeader& entry, const std::string&, int64_t) override {
    if (onFile_) onFile_(entry.storedName);
  }

 private:
  const std::function<void(const std::string&)>& onFile_;
};

}  // namespace

TExtractResult ExtractArchive(const fs::path& file, const fs::path& dir,
                              const std::function<void(const std::string&)>& onFile) {
  const std::string target = PathToUtf8(dir.empty() ? fs::path(".") : dir);
#ifdef _WIN32
  runtime::TFileSystem& fileSystem = runtime::SystemFileSystem();
#else
  sfxkit::TPosixFileSystem fileSystem;
#endif
  TExtractHost host(onFile);
  payload::TRunResult result =
      payload::RunExtractionFromFile(host, PathToUtf8(file), fileSystem, target);
  if (result.end == payload::TRunEnd::kInvalidFile || result.end == payload::TRunEnd::kNoMetadata) {
    // Said as list and verify say it, with what only a second look at the file shows.
    runtime::TFileStream source(PathToUtf8(file), runtime::TFileMode::kOpenRead);
    if (result.end == payload::TRunEnd::kInvalidFile) {
      throw std::runtime_error(NotSelfExtractingSentence(file, FindSignature(source)));
    }
    payload::TPayloadReader reader(source);
    reader.ReadTrailer();
    throw std::runtime_error(NoMetadataSentence(file, reader.MetadataOffset()));
  }
  return {static_cast<size_t>(result.fileCount), EntriesEndSentence(result.entriesEnd)};
}

}  // namespace sfxkit
