// The paths of --files-from: which files and folders of each SOURCE folder a pack takes, one path
// a line (or one a NUL), relative to the SOURCE folder. A folder named in the list brings
// everything below it; "." brings the whole SOURCE.
#ifndef SFX_SFXKIT_PACK_FILE_LIST_H_
#define SFX_SFXKIT_PACK_FILE_LIST_H_

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace sfxkit {

class TFileList {
 public:
  enum class TSelect {
    kSkip,     // neither named nor on the way to a named path
    kDescend,  // a folder on the way to a named path: look inside, choosing again
    kTake,     // named in the list: taken with everything below it
  };

  // The list in bytes: paths separated by "\n" (a "\r" before it is dropped) or, with
  // nullSeparated, by NUL; empty ones are skipped. "./" in front, "." parts, repeated and
  // trailing "/" are dropped (on Windows "\" is a separator too). Throws std::runtime_error with
  // a sentence, naming the list as what says ("the file list \"l.txt\""), for an absolute path, a
  // ".." part, a NUL in a list of lines, and a list that names nothing.
  static TFileList Parse(std::string_view bytes, bool nullSeparated, const std::string& what);

  // For the path of a file or folder relative to its SOURCE ("" for the SOURCE itself).
  TSelect Select(std::string_view path) const;
  // The paths as the list names them, tidied as Parse says.
  const std::set<std::string, std::less<>>& Paths() const { return paths_; }

 private:
  std::set<std::string, std::less<>> ways_;  // every folder on the way to a named path
  std::set<std::string, std::less<>> paths_;
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_FILE_LIST_H_
