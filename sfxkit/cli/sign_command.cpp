#include "sfxkit/cli/sign_command.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "sfxkit/cli/messages.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/output_file.h"
#include "sfxkit/system/paths.h"

namespace fs = std::filesystem;

namespace sfxkit {

int RunSign(TSignRequest request, const std::string& output, bool quiet) {
  if (request.input == fs::path("-")) RequireInputFile("-", "sign");
  request.output = output.empty() ? request.input : PathFromUtf8(output);
  bool toStandardOutput = false;
  if (!output.empty()) {
    std::error_code ec;
    const TOutputTarget target = ResolveOutput(request.output);
    if (target.kind == TOutputKind::kReplaceFile &&
        fs::equivalent(request.input, target.path, ec)) {
      throw TUsageError("the output " + Quoted(request.output) + " is the same file as " +
                        Quoted(request.input) +
                        ", the file to sign; leave out -o to sign it "
                        "in place");
    }
    toStandardOutput = target.IsStandardOutput();
  }
  TSignResult result = SignSelfExtractor(request);
  if (!quiet) {
    // Beside a signed file on standard output, the report goes to stderr.
    std::fprintf(toStandardOutput ? stderr : stdout,
                 "signed %s: %lld bytes, a certificate table of %lld bytes\n",
                 DisplayPath(request.output).c_str(), static_cast<long long>(result.size),
                 static_cast<long long>(result.tableSize));
  }
  if (result.problems > 0) {
    Say("warning: signed with --force although sfxkit verify finds " +
        std::to_string(result.problems) + (result.problems == 1 ? " problem" : " problems") +
        " in it.");
  }
  return 0;
}

}  // namespace sfxkit
