// The patterns of --exclude, which leave files and folders of the sources out of a pack, read
// the way gitignore reads its lines:
//  - a pattern is matched against the path of each file and folder relative to the SOURCE it
//    was found in, parts joined with "/" (a SOURCE file is its own name);
//  - "*" matches any run of characters inside one part, "?" one character, "[abc]", "[a-z]" and
//    "[!a]" one character of a set (or not of it); "\" takes the next character as it is;
//  - "**" as a whole part matches any number of parts, none included: "**/test", "a/**/b", and
//    "a/**" everything inside "a";
//  - without a "/" (but one at its end) a pattern matches a name at any depth ("*.pdb"); with a
//    "/" at its start or inside it is anchored at the SOURCE ("/setup.ini", "docs/*.md");
//  - a "/" at the end matches folders only ("**/test/", "cache/");
//  - "!" first takes back what an earlier pattern left out ("!keep.pdb"): of the patterns that
//    match a path, the last one decides;
//  - a folder that is left out is not looked into, so nothing below it can be taken back.
// Letters are compared as they are: "*.PDB" does not match "a.pdb".
#ifndef SFX_SFXKIT_PACK_EXCLUDE_PATTERNS_H_
#define SFX_SFXKIT_PACK_EXCLUDE_PATTERNS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sfxkit {

class TExcludePatterns {
 public:
  // What Decide found: the last pattern that matched (an index into Texts()), or -1 for none.
  struct TDecision {
    int pattern = -1;
    bool excluded = false;  // the last pattern that matched is not a "!" one
  };

  // Why pattern cannot be used, as a sentence without its full stop naming it ("the pattern
  // \"[a\" of --exclude has a \"[\" that is never closed"); empty when it is fine.
  static std::string WhyRefused(std::string_view pattern);

  // Adds a pattern after the ones before; WhyRefused must have found nothing in it.
  void Add(std::string_view pattern);
  bool Empty() const { return patterns_.empty(); }
  const std::vector<std::string>& Texts() const { return texts_; }

  // Decides on path (relative to its SOURCE, "/" between parts, no "/" at its end), a folder
  // when isFolder. hits, when not null, has one counter a pattern; every pattern that matches
  // path, deciding or not, adds one to its own.
  TDecision Decide(std::string_view path, bool isFolder, std::vector<size_t>* hits = nullptr) const;

 private:
  struct TPattern {
    bool negated = false;
    bool foldersOnly = false;
    bool anchored = false;           // against the whole path, else against its last part
    std::vector<std::string> parts;  // glob parts; "**" stands alone
  };
  static bool Matches(const TPattern& pattern, std::string_view path, bool isFolder);

  std::vector<TPattern> patterns_;
  std::vector<std::string> texts_;
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_EXCLUDE_PATTERNS_H_
