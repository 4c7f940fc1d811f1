#include "toolkit/dialog_text.h"

namespace toolkit {

std::string NormalizeLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      result += c;
      continue;
    }
    // A CR LF or an LF CR pair is one break, not two.
    char pair = c == '\r' ? '\n' : '\r';
    if (i + 1 < text.size() && text[i + 1] == pair) ++i;
    result += "\r\n";
  }
  return result;
}

std::string DottedMessage(std::string_view message) {
  std::string result(message);
  if (!result.empty() && result.back() != '.') result += '.';
  return result;
}

std::string ErrorDialogContent(std::string_view message) {
  // "%s%sPress OK to ignore and risk data corruption.%sPress Abort to kill the program."
  std::string content = DottedMessage(message);
  content += "\r\n\r\n";
  content += "Press OK to ignore and risk data corruption.";
  content += "\r\n";
  content += "Press Abort to kill the program.";
  return content;
}

}  // namespace toolkit
