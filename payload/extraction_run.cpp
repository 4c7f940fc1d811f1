#include "payload/extraction_run.h"

#include <memory>
#include <utility>

#include "payload/payload_format.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "runtime/path.h"

namespace payload {

namespace {

// The part of the folders of entryDir that the last entry's folder lastDir does not share,
// as the length of the shared part: a folder already looked at needs no second look.
size_t SharedFolderLength(const std::string& entryDir, const std::string& lastDir) {
  size_t shared = 0;
  for (size_t i = 0; i < entryDir.size() && i < lastDir.size() && entryDir[i] == lastDir[i]; ++i) {
    if (runtime::IsPathDelimiter(entryDir[i])) shared = i + 1;
  }
  return shared;
}

// Refuses the entry when a folder below targetDir on its way is a reparse point: a junction or
// link that someone put there would take the file out of the target. targetDir itself and its
// parents are the user's choice and are not looked at; neither are the folders of entryDir
// that the previous entry (in lastDir) had already passed.
void RefuseReparsePointsOnTheWay(runtime::TFileSystem& fileSystem, const std::string& targetDir,
                                 const std::string& entryDir, const std::string& lastDir,
                                 const std::string& entryPath) {
  size_t from = SharedFolderLength(entryDir, lastDir);
  if (from < targetDir.size()) from = targetDir.size();
  for (size_t i = from; i < entryDir.size(); ++i) {
    if (!runtime::IsPathDelimiter(entryDir[i]) || runtime::IsPathDelimiter(entryDir[i - 1])) {
      continue;
    }
    if (fileSystem.IsReparsePoint(entryDir.substr(0, i))) {
      throw fileSystem.ReparsePointRefusal(entryPath);
    }
  }
}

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
  // The directory the last entry went into, which exists by then: entries of one folder come
  // together, so most need no look at the disk.
  std::string lastDir;
  // Whether this run made the entry's folder: nothing was in it before, so no link either.
  bool freshDir = false;
  while (reader.NextEntry(entry)) {
    const std::string entryPath = targetDir + entry.name;
    std::string entryDir = runtime::ExtractFilePath(entryPath);
    host.EntryStarted(entry, entryPath);
    if (entryDir != lastDir) {
      RefuseReparsePointsOnTheWay(fileSystem, targetDir, entryDir, lastDir, entryPath);
      freshDir = !fileSystem.DirectoryExists(entryDir);
      if (freshDir) fileSystem.ForceDirectories(entryDir);
    }
    // A truncated file is reported before its target is created.
    reader.RequirePackedData(entry);
    // A link in the file's own place would be written through to wherever it leads.
    if (!freshDir && fileSystem.IsReparsePoint(entryPath)) {
      throw fileSystem.ReparsePointRefusal(entryPath);
    }
    int64_t written;
    {
      std::unique_ptr<runtime::TStream> target = fileSystem.CreateFileStream(entryPath);
      written = reader.ExtractEntry(entry, *target);
    }
    lastDir = std::move(entryDir);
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
