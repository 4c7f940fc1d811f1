// sfxkit sign: Authenticode signing through osslsigncode.
#ifndef SFX_SFXKIT_CLI_SIGN_COMMAND_H_
#define SFX_SFXKIT_CLI_SIGN_COMMAND_H_

#include <string>

#include "sfxkit/signing/sign.h"

namespace sfxkit {

// output empty: request.input is signed in place. quiet: only warnings and errors. Returns the
// exit code; throws with a sentence on a failure (TUsageError for an output that is FILE itself).
int RunSign(TSignRequest request, const std::string& output, bool quiet);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_SIGN_COMMAND_H_
