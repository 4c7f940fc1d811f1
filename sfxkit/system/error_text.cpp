#include "sfxkit/system/error_text.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>

#include "runtime/os_error.h"
#endif

namespace sfxkit {

std::string ErrnoText(int error) {
  std::string text = std::generic_category().message(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] > 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

namespace {

// "Message." or "Message" to "message", as the end of a sentence.
std::string AsSentenceEnd(std::string text) {
  while (!text.empty() &&
         (text.back() == '.' || text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] > 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string StreamFailureReason(const runtime::Exception& e, std::string_view path) {
  const std::string& message = e.Message();
  const std::string after = "\"" + std::string(path) + "\": ";
  size_t at = message.find(after);
  if (message.compare(0, 10, "Unable to ") != 0 || at == std::string::npos) return message;
  return AsSentenceEnd(message.substr(at + after.size()));
}

std::string ErrorCodeText(const std::error_code& error) { return AsSentenceEnd(error.message()); }

std::string LastErrorText() {
#ifdef _WIN32
  DWORD error = GetLastError();
  std::string text = AsSentenceEnd(runtime::SystemErrorText(error));
  if (text.empty()) return "Windows error " + std::to_string(error);
  return text;
#else
  return ErrnoText(errno);
#endif
}

}  // namespace sfxkit
