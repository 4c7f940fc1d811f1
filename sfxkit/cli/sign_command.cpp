#include "sfxkit/cli/sign_command.h"

#include <cstdio>

#include "sfxkit/cli/messages.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/paths.h"

namespace sfxkit {

int RunSign(TSignRequest request, const std::string& output) {
  request.output = output.empty() ? request.input : PathFromUtf8(output);
  TSignResult result = SignSelfExtractor(request);
  std::printf("signed %s: %lld bytes, a certificate table of %lld bytes\n",
              DisplayPath(request.output).c_str(), static_cast<long long>(result.size),
              static_cast<long long>(result.tableSize));
  if (result.problems > 0) {
    Say("warning: signed with --force although sfxkit verify finds " +
        std::to_string(result.problems) + (result.problems == 1 ? " problem" : " problems") +
        " in it.");
  }
  return 0;
}

}  // namespace sfxkit
