#include "sfxkit/cli/verify_command.h"

#include <cstdio>

#include "runtime/path.h"
#include "sfxkit/archive/archive_verify.h"
#include "sfxkit/cli/listing_printer.h"
#include "sfxkit/cli/messages.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/paths.h"

namespace sfxkit {

int RunVerify(const std::string& file) {
  TVerifyReport report = VerifyArchive(PathFromUtf8(file));
  std::printf("signature: %s\n", SignatureText(report.signature).c_str());
  if (!report.targetDir.empty()) {
    std::string note;
    if (report.targetChosen) {
      note = " (the user chooses one; checked with this typical one)";
    } else if (!report.targetFullPath.empty() &&
               runtime::IncludeTrailingDelimiter(report.targetFullPath) != report.targetDir) {
      note = " (checked as " + DisplayText(report.targetFullPath) + ")";
    }
    std::printf("target folder: %s%s\n", DisplayText(report.targetDir).c_str(), note.c_str());
  }
  for (const std::string& p : report.problems) std::printf("%s\n", p.c_str());
  if (!report.problems.empty()) {
    Say("\"" + file + "\" would not extract exactly: " + std::to_string(report.problems.size()) +
        (report.problems.size() == 1 ? " problem." : " problems."));
    return kExitFailure;
  }
  std::printf("%s: OK, %zu files, %lld bytes\n", file.c_str(), report.files,
              static_cast<long long>(report.bytes));
  return 0;
}

}  // namespace sfxkit
