#include "sfxkit/cli/depfile.h"

#include <set>
#include <string_view>

#include "sfxkit/system/paths.h"

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

// The characters that make, Ninja and CMake's reading of a depfile all take as they are (a space
// is written as "\ "). Bytes of multi-byte UTF-8 characters pass too.
bool IsPlainDepfileByte(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("/ ._-+,~()[]{}%=@!").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// The path as a depfile word. When it holds a character that cannot be written so, refused is
// set to it and the word is only make's best reading (spaces, "#" and "$" escaped).
std::string DepfileWord(const std::string& path, char& refused) {
  std::string text = path;
#ifdef _WIN32
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
#endif
  refused = 0;
  std::string word;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
#ifdef _WIN32
    // The drive's colon ("C:/..."), which every tool reads as a drive on Windows.
    if (c == ':' && i == 1) {
      word += ':';
      continue;
    }
#endif
    if (!IsPlainDepfileByte(c) && refused == 0) refused = static_cast<char>(c);
    if (c == ' ' || c == '#') word += '\\';
    if (c == '$') word += '$';
    word += static_cast<char>(c);
  }
  return word;
}

std::string Absolute(const fs::path& path) {
  return PathToUtf8(fs::absolute(path).lexically_normal());
}

}  // namespace

TDepfile MakeDepfile(const fs::path& output, const std::vector<fs::path>& inputs,
                     const fs::path& depfile) {
  TDepfile result;
  char refused = 0;
  // Stands for the inputs that cannot be named; it is never made, so the output is always older.
  std::string never = DepfileWord(Absolute(fs::path(depfile).concat(".untracked-input")), refused);
  if (refused != 0) never = "sfxkit.untracked-input";
  const auto untracked = [&](const fs::path& path) {
    if (result.untracked.empty()) result.firstUntrackedCharacter = refused;
    result.untracked.push_back(path);
  };
  // The target as the build tool named it, which is how make and Ninja look it up.
  result.text = DepfileWord(PathToUtf8(output), refused) + ":";
  if (refused != 0) untracked(output);
  std::set<std::string> written;
  for (const fs::path& input : inputs) {
    std::string word = DepfileWord(Absolute(input), refused);
    if (refused != 0) {
      untracked(input);
      word = never;
    }
    if (!written.insert(word).second) continue;
    result.text += " \\\n  " + word;
  }
  if (!result.untracked.empty() && written.insert(never).second) {
    result.text += " \\\n  " + never;
  }
  result.text += "\n";
  // A rule of its own for each input, as gcc -MP writes them, so that make takes a removed input
  // as a reason to make the output again rather than as a file it does not know how to make.
  for (const std::string& word : written) result.text += "\n" + word + ":\n";
  return result;
}

}  // namespace sfxkit
