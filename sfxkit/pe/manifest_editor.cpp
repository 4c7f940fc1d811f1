#include "sfxkit/pe/manifest_editor.h"

#include <stdexcept>

namespace sfxkit {
namespace {

constexpr std::string_view kElement = "requestedExecutionLevel";
constexpr std::string_view kAttribute = "level";

[[noreturn]] void Refuse(const std::string& why) {
  throw std::runtime_error("the stub's manifest " + why);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameChar(char c) { return !IsSpace(c) && c != '/' && c != '>' && c != '=' && c != '<'; }

// Where the value of attribute begins and ends inside one start tag [begin, end), or npos.
std::pair<size_t, size_t> FindAttributeValue(std::string_view text, size_t begin, size_t end) {
  size_t i = begin + 1;
  while (i < end && IsNameChar(text[i])) ++i;  // the element's name
  while (i < end) {
    while (i < end && IsSpace(text[i])) ++i;
    const size_t nameStart = i;
    while (i < end && IsNameChar(text[i])) ++i;
    const std::string_view name = text.substr(nameStart, i - nameStart);
    while (i < end && IsSpace(text[i])) ++i;
    if (i >= end || text[i] != '=') {
      if (name.empty()) ++i;  // "/" or ">"
      continue;
    }
    ++i;
    while (i < end && IsSpace(text[i])) ++i;
    if (i >= end || (text[i] != '"' && text[i] != '\'')) break;
    const char quote = text[i];
    const size_t valueStart = ++i;
    while (i < end && text[i] != quote) ++i;
    if (i >= end) break;
    if (name == kAttribute) return {valueStart, i};
    ++i;
  }
  return {std::string_view::npos, std::string_view::npos};
}

}  // namespace

std::string SetExecutionLevel(std::string_view manifest, std::string_view level) {
  std::pair<size_t, size_t> found{std::string_view::npos, std::string_view::npos};
  size_t elements = 0;
  for (size_t i = manifest.find('<'); i != std::string_view::npos; i = manifest.find('<', i)) {
    const std::string_view rest = manifest.substr(i);
    std::string_view close = ">";
    if (rest.substr(0, 4) == "<!--") close = "-->";
    if (rest.substr(0, 9) == "<![CDATA[") close = "]]>";
    if (rest.substr(0, 2) == "<?") close = "?>";
    size_t end = manifest.find(close, i + 1);
    if (end == std::string_view::npos) Refuse("ends inside a tag or comment");
    end += close.size();
    if (close == ">") {
      size_t nameEnd = i + 1;
      while (nameEnd < end && IsNameChar(manifest[nameEnd])) ++nameEnd;
      std::string_view name = manifest.substr(i + 1, nameEnd - i - 1);
      if (const size_t colon = name.find(':'); colon != std::string_view::npos) {
        name = name.substr(colon + 1);
      }
      if (name == kElement) {
        ++elements;
        found = FindAttributeValue(manifest, i, end - 1);
      }
    }
    i = end;
  }
  if (elements == 0) Refuse("has no requestedExecutionLevel element");
  if (elements > 1) Refuse("has more than one requestedExecutionLevel element");
  if (found.first == std::string_view::npos) {
    Refuse("has a requestedExecutionLevel element without a level attribute");
  }
  std::string out(manifest.substr(0, found.first));
  out += level;
  out += manifest.substr(found.second);
  return out;
}

}  // namespace sfxkit
