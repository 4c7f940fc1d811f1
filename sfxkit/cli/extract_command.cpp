#include "sfxkit/cli/extract_command.h"

#include <cstdio>
#include <filesystem>

#include "sfxkit/archive/archive_extract.h"
#include "sfxkit/cli/messages.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/paths.h"

namespace fs = std::filesystem;

namespace sfxkit {

int RunExtract(const std::string& file, const std::string& dir, bool quiet, bool verbose) {
  RequireInputFile(file, "extract");
  fs::path target = PathFromUtf8(dir.empty() ? "." : dir);
  TExtractResult result = ExtractArchive(PathFromUtf8(file), target, [&](const std::string& name) {
    if (verbose) std::printf("extracted %s\n", DisplayText(name).c_str());
  });
  if (!quiet) std::printf("extracted %zu files to %s\n", result.files, DisplayPath(target).c_str());
  if (!result.earlyEnd.empty()) Say("warning: " + result.earlyEnd + ".");
  return 0;
}

}  // namespace sfxkit
