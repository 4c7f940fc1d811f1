/*
 * Turns the bytes of a path list into two sets and answers from them how to treat a path met in a
 * SOURCE. Parse cuts the bytes into entries, has Tidy bring each to one spelling, and stores the
 * result along with its parent folders. Select then only looks up exact strings, so it needs paths
 * spelled the same way: "/" between parts, no "." parts.
 */
#include "sfxkit/pack/file_list.h"

#include <stdexcept>

#include "sfxkit/system/display_text.h"

namespace sfxkit {

namespace {

// The path with its parts joined by single "/", "." parts dropped; sets why for a path that
// cannot lie below a SOURCE folder.
std::string Tidy(std::string_view path, std::string& why) {
  std::string tidy;
#ifdef _WIN32
  // A drive prefix counts even without a separator after it, so "C:a" is refused too.
  const bool absolute = (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
                        (path.size() >= 2 && path[1] == ':');
#else
  const bool absolute = !path.empty() && path[0] == '/';
#endif
  if (absolute) {
    why = "is absolute, but the list names paths relative to each SOURCE folder";
    return {};
  }
  size_t start = 0;
  // "a//b/./" gives "a/b"; "." gives "", the name of the SOURCE itself.
  while (start <= path.size()) {
    size_t end = start;
#ifdef _WIN32
    while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
#else
    while (end < path.size() && path[end] != '/') ++end;
#endif
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      why = "has a part \"..\", which would lead out of the SOURCE folder";
      return {};
    }
    if (!part.empty() && part != ".") {
      if (!tidy.empty()) tidy += '/';
      tidy += part;
    }
    start = end + 1;
  }
  return tidy;
}

}  // namespace

TFileList TFileList::Parse(std::string_view bytes, bool nullSeparated, const std::string& what) {
  const char separator = nullSeparated ? '\0' : '\n';
  if (!nullSeparated && bytes.find('\0') != std::string_view::npos) {
    throw std::runtime_error(what +
                             " holds a NUL byte; give --null for a list whose paths end in NUL");
  }
  TFileList list;
  size_t line = 0;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find(separator, start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view path = bytes.substr(start, end - start);
    start = end + 1;
    // Skipped empty entries count too, so the number in the error matches the position in the
    // list.
    ++line;
    if (!nullSeparated && !path.empty() && path.back() == '\r') path.remove_suffix(1);
    if (path.empty()) continue;
    std::string why;
    std::string tidy = Tidy(path, why);
    if (!why.empty()) {
      throw std::runtime_error(what + " names \"" + DisplayText(path) + "\" (" +
                               (nullSeparated ? "path " : "line ") + std::to_string(line) +
                               "), which " + why);
    }
    // "a/b/c" adds "a" and "a/b"; this has to come before tidy is moved from.
    for (size_t slash = tidy.find('/'); slash != std::string::npos;
         slash = tidy.find('/', slash + 1)) {
      list.ways_.insert(tidy.substr(0, slash));
    }
    list.paths_.insert(std::move(tidy));
  }
  if (list.paths_.empty()) throw std::runtime_error(what + " names no files");
  // Lets a walk that starts at the SOURCE descend into it.
  list.ways_.insert("");
  return list;
}

TFileList::TSelect TFileList::Select(std::string_view path) const {
  // Named paths go first: with "a" and "a/b" listed, "a" is in both sets and is taken whole. With
  // only "a" listed, "a/x" gives kSkip, so callers must not ask again below a taken folder.
  if (paths_.count(path)) return TSelect::kTake;
  return ways_.count(path) ? TSelect::kDescend : TSelect::kSkip;
}

}  // namespace sfxkit
