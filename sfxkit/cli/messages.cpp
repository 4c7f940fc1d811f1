/*
 * Turns errors and warnings into single sentences on stderr and decides which refused inputs count
 * as usage errors. Callers may pass a sentence with or without its final stop, since Say closes
 * it.
 */
#include "sfxkit/cli/messages.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "sfxkit/system/bounded_file.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/paths.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sfxkit {

void Say(std::string sentence) {
  // The system's texts may end in stops, spaces or newlines: "disk full. \n" is cut to "disk full"
  // before one stop is added, while a closing ? or ! gets none.
  while (!sentence.empty() && (std::isspace(static_cast<unsigned char>(sentence.back())) ||
                               sentence.compare(sentence.size() - 1, 1, ".") == 0)) {
    sentence.pop_back();
  }
  if (sentence.empty() || (sentence.back() != '?' && sentence.back() != '!')) sentence += '.';
  std::fprintf(stderr, "sfxkit: %s\n", DisplayText(sentence).c_str());
}

std::string UsageErrorText(std::string message) {
  // A second capital keeps the word as it is: "The following" is lowered, "SOURCE is" is not.
  if (message.size() >= 2 && message[0] >= 'A' && message[0] <= 'Z' && message[1] >= 'a' &&
      message[1] <= 'z') {
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  }
  return message;
}

void RequireInputFile(const std::string& file, const std::string& command) {
  const std::string why = WhyInputRefused(PathFromUtf8(file), "", command);
  if (why.empty()) return;
  if (file == "-") throw TUsageError(why);
  throw std::runtime_error(why);
}

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

}  // namespace sfxkit
