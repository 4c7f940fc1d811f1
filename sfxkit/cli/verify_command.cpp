/*
 * Runs VerifyArchive over an input that has passed RequireInputFile, and turns its report into
 * text and an exit code. The problems go to stdout, one a line, while the closing sentence with
 * their count goes to stderr through Say, so the list can be captured apart from the verdict.
 */
#include "sfxkit/cli/verify_command.h"

#include <cstdio>

#include "runtime/path.h"
#include "sfxkit/archive/archive_verify.h"
#include "sfxkit/cli/listing_printer.h"
#include "sfxkit/cli/messages.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/paths.h"

namespace sfxkit {

int RunVerify(const std::string& file, bool quiet, bool verbose) {
  RequireInputFile(file, "verify");
  const auto path = PathFromUtf8(file);
  TVerifyReport report = VerifyArchive(path, [&](const std::string& name, int64_t bytes) {
    if (verbose) {
      std::printf("checked %s: %lld bytes\n", DisplayText(name).c_str(),
                  static_cast<long long>(bytes));
    }
  });
  if (!quiet) {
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
  }
  // Printed whatever quiet says: quiet drops the signature, the target folder and the OK line, not
  // the problems.
  for (const std::string& p : report.problems) std::printf("%s\n", p.c_str());
  if (!report.problems.empty()) {
    Say(Quoted(path) + " would not extract exactly: " + std::to_string(report.problems.size()) +
        (report.problems.size() == 1 ? " problem." : " problems."));
    return kExitFailure;
  }
  if (!quiet) {
    std::printf("%s: OK, %zu files, %lld bytes\n", DisplayPath(path).c_str(), report.files,
                static_cast<long long>(report.bytes));
  }
  return 0;
}

}  // namespace sfxkit
