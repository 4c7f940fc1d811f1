// One whole extraction: reads the running program's own payload, writes every stored file below
// the target directory while it logs each step through the host, then hands over to the
// shortcut and launch steps or shows the completion box.
#ifndef SFX_PAYLOAD_EXTRACTION_RUN_H_
#define SFX_PAYLOAD_EXTRACTION_RUN_H_

#include <string>

#include "payload/run_host.h"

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

// Runs the extraction on runtime::ExecutablePath().
void RunExtraction(TRunHost& host);
// Runs the extraction on the self-extracting file at exePath (UTF-8).
//
// Returns normally on the ordinary ends: not a self-extracting file or no metadata (a message
// box, nothing logged), the folder choice cancelled (the host has logged it), completed.
// Throws, with nothing more logged or shown by the run: EFOpenError (the file cannot be
// opened), EReadError (the file ends inside a field or the packed data), EFCreateError (a
// target file cannot be created), EWriteError (a target file cannot be written in full),
// Edecompressionerror (corrupt packed data), and whatever the host's steps throw. Every file
// and stream the run opened is closed before the exception leaves; files written stay.
void RunExtractionFromFile(TRunHost& host, const std::string& exePath);

}  // namespace payload

#endif  // SFX_PAYLOAD_EXTRACTION_RUN_H_
