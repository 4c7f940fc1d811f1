/*
 * Settles where the signed file goes, refuses an output that would overwrite something signing
 * reads, and then hands the request to SignSelfExtractor. The checks come before that call because
 * a refusal after it would be too late to protect the inputs. The report and the warning are both
 * drawn from the result it returns.
 */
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
  // An empty output makes input and output the same path on purpose, so the comparisons below run
  // only when -o was given.
  request.output = output.empty() ? request.input : PathFromUtf8(output);
  bool toStandardOutput = false;
  if (!output.empty()) {
    // The files sign reads must not be written over: the one to sign, the certificate, the key.
    const TOutputTarget target = ResolveOutput(request.output);
    // A target that did not exist when it was resolved cannot be one of the inputs.
    if (target.existed && SameFile(request.input, target.path)) {
      throw TUsageError("the output " + Quoted(request.output) + " is the same file as " +
                        Quoted(request.input) +
                        ", the file to sign; leave out -o to sign it in place");
    }
    for (const auto& [file, what] : {std::pair{&request.certificate, "the certificate"},
                                     std::pair{&request.key, "the private key"}}) {
      if (target.existed && SameFile(PathFromUtf8(*file), target.path)) {
        throw TUsageError("the output " + Quoted(request.output) + " is the same file as " + what +
                          " " + Quoted(PathFromUtf8(*file)) + "; name another file with -o");
      }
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
  // Said even when quiet is set, and the exit code stays 0.
  if (result.problems > 0) {
    Say("warning: signed with --force although sfxkit verify finds " +
        std::to_string(result.problems) + (result.problems == 1 ? " problem" : " problems") +
        " in it.");
  }
  return 0;
}

}  // namespace sfxkit
