// How sfxkit speaks to the person at the terminal: one sentence on stderr for each error and
// warning, and the exit codes.
#ifndef SFX_SFXKIT_CLI_MESSAGES_H_
#define SFX_SFXKIT_CLI_MESSAGES_H_

#include <string>
#include <utility>

namespace sfxkit {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr char kExitCodesText[] =
    "Exit codes: 0 done; 1 failed, refused, or (verify) problems found, each said in one "
    "sentence on stderr; 2 a usage error.";

// A wrong call: the command exits with kExitUsage after saying message.
class TUsageError {
 public:
  explicit TUsageError(std::string message) : message(std::move(message)) {}
  std::string message;
};

// One sentence on stderr, "sfxkit: " first, whole (a NUL inside does not end it), with every
// byte a terminal should not get (control characters, bytes of no well-formed UTF-8) shown as
// \xNN, and with one full stop at its end however the system's text that ends it ends.
void Say(std::string sentence);

bool StderrIsTerminal();

// Makes sure a command can read its FILE: throws TUsageError for "-", which cannot be sought in,
// and std::runtime_error with the sentence of sfxkit/system/bounded_file.h for a file that is
// not there or is no regular file.
void RequireInputFile(const std::string& file, const std::string& command);

// The parser's message for a wrong call in the voice of the others: "--output is required",
// "the following arguments were not expected: --frobnicate".
std::string UsageErrorText(std::string parserMessage);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_MESSAGES_H_
