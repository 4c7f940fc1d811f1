#include "sfxkit/cli/messages.h"

#include <cctype>
#include <cstdio>

#include "sfxkit/system/display_text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sfxkit {

void Say(std::string sentence) {
  while (!sentence.empty() && (std::isspace(static_cast<unsigned char>(sentence.back())) ||
                               sentence.compare(sentence.size() - 1, 1, ".") == 0)) {
    sentence.pop_back();
  }
  if (sentence.empty() || (sentence.back() != '?' && sentence.back() != '!')) sentence += '.';
  std::fprintf(stderr, "sfxkit: %s\n", DisplayText(sentence).c_str());
}

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

}  // namespace sfxkit
