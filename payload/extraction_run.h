// One whole extraction: reads a self-extracting file's payload, writes every stored file below
// the target directory while it logs each step through the host, then hands over to the
// shortcut and launch steps or shows the completion box. What it did, it tells the host's
// observer as it happens and returns in its TRunResult.
//
// The run is portable: it reaches the files it writes only through a runtime::TFileSystem, so
// the stub runs it over Windows, `sfxkit extract` over the POSIX file system and `sfxkit verify`
// over an in-memory model of a Windows volume.
#ifndef SFX_PAYLOAD_EXTRACTION_RUN_H_
#define SFX_PAYLOAD_EXTRACTION_RUN_H_

#include <string>

#include "payload/payload_reader.h"
#include "payload/run_host.h"
#include "runtime/file_system.h"
#include "runtime/stream.h"

namespace payload {

// The texts the run shows.
inline constexpr const char* kInvalidFileText = "错误：这不是一个有效的自解压文件！";
inline constexpr const char* kNoMetadataText = "错误：找不到配置元数据！";
inline constexpr const char* kPreparingLine = "正在准备解压...";
inline constexpr const char* kExtractingToPrefix = "开始解压文件到: ";
inline constexpr const char* kExtractedPrefix = "已解压: ";
inline constexpr const char* kCompletedText = "自解压完成！";

// The completion line "解压完成！共 <count> 个文件。".
std::string CompletionLine(int count);

enum class TRunEnd { kInvalidFile, kNoMetadata, kCancelled, kCompleted };

// How a run that returned normally ended.
struct TRunResult {
  TRunEnd end = TRunEnd::kInvalidFile;
  TMetadata metadata;
  std::string targetDir;
  int fileCount = 0;
  TEntriesEndInfo entriesEnd;  // why the entry loop stopped
};

// Runs the extraction over exe, the self-extracting file (its position does not matter),
// writing through fileSystem. targetDir, when not empty, is used instead of the metadata's
// DefaultTargetDir and the folder chooser.
//
// Returns normally on the ordinary ends: not a self-extracting file or no metadata (a message
// box, nothing logged), the folder choice cancelled (the host has logged it), completed.
// Throws, with nothing more logged or shown by the run: EReadError (the file ends inside a field
// or the packed data), EFCreateError (a target file cannot be created or put in place, a folder on
// its way cannot be had, or is a reparse point or link below the target directory, which is never
// entered), EWriteError (a target file cannot be written in full), Edecompressionerror (corrupt
// packed data, or more of it than the record says), and whatever the host's steps throw. Every
// stream the run opened is closed before the exception leaves. Files written before stay; the
// file of the failing entry is never put in place, so a file of that name stays as it was.
//
// The folders are walked by handle (runtime/file_system.h): the target directory is opened by its
// path with the first entry, every folder below it relative to its parent.
TRunResult RunExtraction(TRunHost& host, runtime::TStream& exe, runtime::TFileSystem& fileSystem,
                         const std::string& targetDir = {});

// The same on the file at exePath (UTF-8), opened for reading while others may read and write
// it; EFOpenError when it cannot be opened.
TRunResult RunExtractionFromFile(TRunHost& host, const std::string& exePath,
                                 runtime::TFileSystem& fileSystem,
                                 const std::string& targetDir = {});

}  // namespace payload

#endif  // SFX_PAYLOAD_EXTRACTION_RUN_H_
