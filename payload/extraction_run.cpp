#include "payload/extraction_run.h"

#include <utility>

#include "payload/payload_format.h"
#include "payload/payload_reader.h"
#include "runtime/file_stream.h"
#include "runtime/file_system.h"
#include "runtime/path.h"

namespace payload {

std::string CompletionLine(int count) {
  std::string line = "解压完成！共 ";
  line += std::to_string(count);
  line += " 个文件。";
  return line;
}

void RunExtraction(TRunHost& host) { RunExtractionFromFile(host, runtime::ExecutablePath()); }

void RunExtractionFromFile(TRunHost& host, const std::string& exePath) {
  runtime::TFileStream exe(exePath, runtime::TFileMode::kOpenRead);
  TPayloadReader reader(exe);
  if (!reader.ReadTrailer()) {
    host.ShowMessageBox(kInvalidFileText);
    return;
  }
  TMetadata metadata;
  if (!reader.ReadMetadata(metadata)) {
    host.ShowMessageBox(kNoMetadataText);
    return;
  }

  std::string targetDir;
  if (!metadata.defaultTargetDir.empty()) {
    // Not tested or created here: directories come into being as parents of the entries.
    targetDir = runtime::IncludeTrailingDelimiter(metadata.defaultTargetDir);
  } else {
    targetDir = host.ChooseTargetDir();
    if (targetDir.empty()) return;
  }
  host.RaiseWindow();
  host.RedrawNow();
  host.AppendLogLine(kPreparingLine);
  host.AppendLogLine(kExtractingToPrefix + targetDir);

  int fileCount = 0;
  TEntryHeader entry;
  // The directory the last entry went into, which exists by then: entries of one folder come
  // together, so most need no look at the disk.
  std::string lastDir;
  while (reader.NextEntry(entry)) {
    std::string entryPath = targetDir + entry.name;
    std::string entryDir = runtime::ExtractFilePath(entryPath);
    if (entryDir != lastDir) {
      if (!runtime::DirectoryExists(entryDir)) runtime::ForceDirectories(entryDir);
    }
    // A truncated file is reported before its target is created.
    reader.RequirePackedData(entry);
    {
      runtime::TFileStream target(entryPath, runtime::TFileMode::kCreateExclusive);
      reader.ExtractEntry(entry, target);
    }
    lastDir = std::move(entryDir);
    ++fileCount;
    host.AppendLogLine(kExtractedPrefix + entry.name);
    host.PumpPendingMessages();
  }
  host.AppendLogLine(CompletionLine(fileCount));

  if (metadata.options & (OPT_DESKTOP_SHORTCUT | OPT_STARTMENU_SHORTCUT)) {
    host.CreateShortcuts(targetDir, metadata.runTarget, metadata.shortcutName, metadata.options);
  }
  if (metadata.options & OPT_RUN_AFTER) {
    host.LaunchRunTarget(targetDir, metadata.runTarget);
  } else {
    host.ShowMessageBox(kCompletedText);
  }
}

}  // namespace payload
