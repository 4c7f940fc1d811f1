// `sfxkit verify`: the stub's own extraction run (payload/extraction_run.h) over an in-memory
// model of a Windows volume (sfxkit/file_systems/windows_volume_model.h), so that "no problems"
// means the stub extracts every file exactly on Windows, and every problem reported is one the stub
// would meet there.
#ifndef SFX_SFXKIT_ARCHIVE_ARCHIVE_VERIFY_H_
#define SFX_SFXKIT_ARCHIVE_ARCHIVE_VERIFY_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sfxkit/archive/archive_listing.h"

namespace sfxkit {

// Where the model stands when the file presets no folder, or a relative one: the user picks a
// folder like this one, and starts the file from its downloads folder.
inline constexpr const char* kTypicalChosenDir = "C:\\Users\\User\\Documents\\";
inline constexpr const char* kTypicalStartDir = "C:\\Users\\User\\Downloads";

struct TVerifyReport {
  std::vector<std::string> problems;  // one sentence each; empty when all is well
  TSignature signature;
  std::string targetDir;       // the folder the run was checked with, as the stub logs it
  std::string targetFullPath;  // the same made full on the model (a relative one is relative to
                               // kTypicalStartDir)
  bool targetChosen = false;   // kTypicalChosenDir stood in for the user's choice
  size_t files = 0;
  int64_t bytes = 0;
};

// Runs the stub's extraction of file over a fresh model of Windows and reports everything that
// keeps it from extracting every file exactly: the run's failure (with the stub's own error
// text), entries it does not reach, files shorter than their records, files that replace earlier
// ones, names it changes, and shortcuts and launches it does not make. Throws only when the file
// cannot be opened (std::runtime_error or EFOpenError). onEntry, when given, is called with each
// stored name and the bytes written once the run has written its file.
TVerifyReport VerifyArchive(
    const std::filesystem::path& file,
    const std::function<void(const std::string& name, int64_t bytes)>& onEntry = {});

class TWindowsVolumeModel;
// The same over a model the caller set up (what the target holds before the run, the current
// directory in its options), which must outlive the call: onEntry may change the model between
// files, as another program would while the stub runs.
TVerifyReport VerifyArchive(
    const std::filesystem::path& file, TWindowsVolumeModel& model,
    const std::function<void(const std::string& name, int64_t bytes)>& onEntry = {});

}  // namespace sfxkit

#endif  // SFX_SFXKIT_ARCHIVE_ARCHIVE_VERIFY_H_
