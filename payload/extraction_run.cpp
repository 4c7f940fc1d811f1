#include "payload/extraction_run.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "payload/payload_format.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "runtime/path.h"

namespace payload {

namespace {

// The open folders of the entry being written, from the target folder down. Entries of one folder
// come together, so most entries reuse the folder the one before them went into; a folder is
// opened relative to its parent, never by its path, so that nobody can swap it for another once
// it was opened.
class TEntryFolders {
 public:
  TEntryFolders(runtime::TFileSystem& fileSystem, const std::string& targetDir)
      : fileSystem_(fileSystem), targetDir_(targetDir) {}

  // The folder that the file of the mapped name goes into, opened or made; null with error when
  // it cannot be had. The target folder is opened with the first entry, so an empty payload
  // makes nothing.
  runtime::TFolder* FolderOf(const std::string& name, uint32_t& error) {
    if (!target_) {
      target_ = fileSystem_.OpenTargetFolder(targetDir_, error);
      if (!target_) return nullptr;
    }
    // The folders that stay open are those of the last entry's name that this one shares (as
    // spelled); Windows takes an empty part as no part at all.
    size_t depth = 0;
    bool shared = true;
    for (size_t start = 0, end; (end = name.find('\\', start)) != std::string::npos;
         start = end + 1) {
      if (end == start) continue;
      shared = shared && depth < open_.size() && last_.compare(0, end + 1, name, 0, end + 1) == 0;
      if (!shared) {
        while (open_.size() > depth) open_.pop_back();
        runtime::TFolder& parent = depth == 0 ? *target_ : *open_.back();
        std::unique_ptr<runtime::TFolder> folder =
            parent.OpenFolder(std::string_view(name).substr(start, end - start), error);
        if (!folder) {
          last_.clear();
          return nullptr;
        }
        open_.push_back(std::move(folder));
      }
      ++depth;
    }
    while (open_.size() > depth) open_.pop_back();
    last_ = name;
    return depth == 0 ? target_.get() : open_.back().get();
  }

 private:
  runtime::TFileSystem& fileSystem_;
  const std::string& targetDir_;
  std::unique_ptr<runtime::TFolder> target_;
  std::string last_;  // the name of the entry whose folders open_ holds
  std::vector<std::unique_ptr<runtime::TFolder>> open_;
};

// The file of an entry, created when the reader is about to write its bytes: a file that gets
// bytes already checked needs less care while it is written.
class TNewFileTarget : public TEntryTarget {
 public:
  TNewFileTarget(runtime::TFolder& folder, std::string name, const std::string& path)
      : folder_(folder), name_(std::move(name)), path_(path) {}

  runtime::TStream& Open(bool checked) override {
    file_ = folder_.CreateNewFile(
        name_, path_,
        checked ? runtime::TNewFileData::kChecked : runtime::TNewFileData::kUnchecked);
    return file_->Stream();
  }
  void Commit() { file_->Commit(); }

 private:
  runtime::TFolder& folder_;
  std::string name_;
  const std::string& path_;
  std::unique_ptr<runtime::TNewFile> file_;
};

}  // namespace

std::string CompletionLine(int count) {
  std::string line = "解压完成！共 ";
  line += std::to_string(count);
  line += " 个文件。";
  return line;
}

TRunResult RunExtractionFromFile(TRunHost& host, const std::string& exePath,
                                 runtime::TFileSystem& fileSystem, const std::string& targetDir) {
  runtime::TFileStream exe(exePath, runtime::TFileMode::kOpenRead);
  return RunExtraction(host, exe, fileSystem, targetDir);
}

TRunResult RunExtraction(TRunHost& host, runtime::TStream& exe, runtime::TFileSystem& fileSystem,
                         const std::string& presetTargetDir) {
  TRunResult result;
  TPayloadReader reader(exe);
  if (!reader.ReadTrailer()) {
    host.ShowMessageBox(kInvalidFileText);
    return result;
  }
  if (!reader.ReadMetadata(result.metadata)) {
    result.end = TRunEnd::kNoMetadata;
    host.ShowMessageBox(kNoMetadataText);
    return result;
  }
  const TMetadata& metadata = result.metadata;
  host.MetadataRead(metadata);

  std::string& targetDir = result.targetDir;
  if (!presetTargetDir.empty() || !metadata.defaultTargetDir.empty()) {
    // Not tested or created here: directories come into being as parents of the entries.
    targetDir = runtime::IncludeTrailingDelimiter(
        presetTargetDir.empty() ? metadata.defaultTargetDir : presetTargetDir);
  } else {
    targetDir = host.ChooseTargetDir();
    if (targetDir.empty()) {
      result.end = TRunEnd::kCancelled;
      return result;
    }
  }
  host.TargetSettled(targetDir);
  host.RaiseWindow();
  host.RedrawNow();
  host.AppendLogLine(kPreparingLine);
  host.AppendLogLine(kExtractingToPrefix + targetDir);

  TEntryHeader entry;
  TEntryFolders folders(fileSystem, targetDir);
  while (reader.NextEntry(entry)) {
    const std::string entryPath = targetDir + entry.name;
    host.EntryStarted(entry, entryPath);
    uint32_t error = 0;
    runtime::TFolder* folder = folders.FolderOf(entry.name, error);
    // Its folders come first, then the check that its data is all there, and only then the
    // failure of a folder that could not be had, as creating the file in it.
    reader.RequirePackedData(entry);
    if (!folder) throw fileSystem.CreateError(entryPath, error);
    int64_t written;
    {
      TNewFileTarget target(*folder, runtime::ExtractFileName(entry.name), entryPath);
      written = reader.ExtractEntry(entry, target);
      // Only bytes whose check value held replace what was there.
      target.Commit();
    }
    ++result.fileCount;
    host.EntryWritten(entry, entryPath, written);
    host.AppendLogLine(kExtractedPrefix + entry.name);
    host.PumpPendingMessages();
  }
  result.entriesEnd = reader.EntriesEnd();
  host.EntriesEnded(result.entriesEnd);
  host.AppendLogLine(CompletionLine(result.fileCount));
  result.end = TRunEnd::kCompleted;

  if (metadata.options & (OPT_DESKTOP_SHORTCUT | OPT_STARTMENU_SHORTCUT)) {
    host.CreateShortcuts(targetDir, metadata.runTarget, metadata.shortcutName, metadata.options);
  }
  if (metadata.options & OPT_RUN_AFTER) {
    host.LaunchRunTarget(targetDir, metadata.runTarget);
  } else {
    host.ShowMessageBox(kCompletedText);
  }
  return result;
}

}  // namespace payload
