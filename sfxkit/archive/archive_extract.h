// `sfxkit extract`: the stub's own extraction run (payload/extraction_run.h) over this system's
// file system, below a folder of the user's choice: the same names, the same refusals and the
// same errors as the stub on Windows. On POSIX, letter case is ignored below that folder, as
// Windows ignores it (sfxkit/file_systems/posix_file_system.h).
#ifndef SFX_SFXKIT_ARCHIVE_ARCHIVE_EXTRACT_H_
#define SFX_SFXKIT_ARCHIVE_ARCHIVE_EXTRACT_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace sfxkit {

// Extracts file below dir (the metadata's own target folder is not used; dir is made as the
// first entry needs it). Calls onFile with each stored name once its file is written. Nothing is
// written outside dir: a refused name ends the entries as it does in the stub, a symbolic link to
// a folder below dir is never entered (the entry fails), and one in a file's place is replaced
// itself. A file is put under its name only once its data checked out. Throws std::runtime_error when file is no self-extracting
// file or has no metadata, and the run's exceptions (EFCreateError, EReadError,
// Edecompressionerror, ...) with the stub's messages when an entry fails.
struct TExtractResult {
  size_t files = 0;
  // Why the entries ended before the trailer, as EntriesEndSentence gives it; empty when they
  // reach it.
  std::string earlyEnd;
};
TExtractResult ExtractArchive(const std::filesystem::path& file, const std::filesystem::path& dir,
                              const std::function<void(const std::string&)>& onFile = {});

}  // namespace sfxkit

#endif  // SFX_SFXKIT_ARCHIVE_ARCHIVE_EXTRACT_H_
