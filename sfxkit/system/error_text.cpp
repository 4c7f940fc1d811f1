/*
 * Turns system and stream errors into words that can end a sentence. The texts lose their capital
 * and, apart from errno texts, their final punctuation, then pass through InCommonWords, so a
 * missing file reads alike from each source.
 */
#include "sfxkit/system/error_text.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>

#include "runtime/os_error.h"
#endif

namespace sfxkit {

namespace {

// A missing file or folder is said in the same words whichever call found it, on every system.
std::string InCommonWords(std::string text) {
  if (text == "no such file or directory" || text == "the system cannot find the file specified" ||
      text == "the system cannot find the path specified") {
    return kNoSuchFileText;
  }
  return text;
}

}  // namespace

std::string ErrnoText(int error) {
  std::string text = std::generic_category().message(error);
  // A second capital marks an abbreviation, which keeps its case: "Permission denied" is lowered,
  // "RPC struct is bad" is not.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] > 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return InCommonWords(text);
}

namespace {

// "Message." or "Message" to "message", as the end of a sentence.
std::string AsSentenceEnd(std::string text) {
  // Windows texts end in a full stop and a line break, which must go before InCommonWords compares
  // the whole text.
  while (!text.empty() &&
         (text.back() == '.' || text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] > 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return InCommonWords(text);
}

}  // namespace

std::string StreamFailureReason(const runtime::Exception& e, std::string_view path) {
  const std::string& message = e.Message();
  const std::string after = "\"" + std::string(path) + "\": ";
  size_t at = message.find(after);
  // The 10 characters compared are "Unable to ", which covers opening and creating alike.
  if (message.compare(0, 10, "Unable to ") != 0 || at == std::string::npos) return message;
  return AsSentenceEnd(message.substr(at + after.size()));
}

std::string OpenFailureSentence(const runtime::Exception& e) {
  const std::string& message = e.Message();
  const std::string_view start = "Unable to open file \"";
  // Searches from the back, so a path that itself contains this sequence is kept whole.
  const size_t end = message.rfind("\": ");
  // The last test matters when the only match is the opening quote itself: the length below would
  // then wrap around.
  if (message.compare(0, start.size(), start) != 0 || end == std::string::npos ||
      end < start.size()) {
    return message;
  }
  return "cannot read \"" + message.substr(start.size(), end - start.size()) +
         "\": " + AsSentenceEnd(message.substr(end + 3));
}

std::string ErrorCodeText(const std::error_code& error) { return AsSentenceEnd(error.message()); }

std::string LastErrorText() {
#ifdef _WIN32
  // Fetched first, since later calls may overwrite it.
  DWORD error = GetLastError();
  std::string text = AsSentenceEnd(runtime::SystemErrorText(error));
  if (text.empty()) return "Windows error " + std::to_string(error);
  return text;
#else
  return ErrnoText(errno);
#endif
}

}  // namespace sfxkit
