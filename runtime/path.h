// Path pieces as the stub uses them: "\", "/" and ":" all end a directory part.
#ifndef SFX_RUNTIME_PATH_H_
#define SFX_RUNTIME_PATH_H_

#include <string>
#include <string_view>

namespace runtime {

inline bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }
inline bool IsDirectoryEnd(char c) { return c == '\\' || c == '/' || c == ':'; }

// Everything up to and including the last "\", "/" or ":"; empty when there is none.
inline std::string ExtractFilePath(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsDirectoryEnd(path[i - 1])) return std::string(path.substr(0, i));
  }
  return {};
}

// Everything after the last "\", "/" or ":"; the whole string when there is none.
inline std::string ExtractFileName(std::string_view path) {
  return std::string(path.substr(ExtractFilePath(path).size()));
}

// The file name without its extension (the part from its last "." on); a name without a "."
// stays whole.
inline std::string ExtractFileBaseName(std::string_view path) {
  std::string name = ExtractFileName(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// dir with "\" appended unless it is empty or already ends in "\" or "/".
inline std::string IncludeTrailingDelimiter(std::string dir) {
  if (!dir.empty() && !IsPathDelimiter(dir.back())) dir += '\\';
  return dir;
}

}  // namespace runtime

#endif  // SFX_RUNTIME_PATH_H_
