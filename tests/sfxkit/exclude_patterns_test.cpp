// The --exclude patterns and the --files-from list on their own: what each pattern form matches,
// which one decides, and how a list is read.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sfxkit/pack/exclude_patterns.h"
#include "sfxkit/pack/file_list.h"

namespace {

using sfxkit::TExcludePatterns;
using sfxkit::TFileList;

TEST(ExcludePatterns, EachFormMatchesWhatGitignoreWouldMatch) {
  const struct {
    std::vector<const char*> patterns;
    const char* path;
    bool folder;
    bool excluded;
  } cases[] = {
      {{"*.pdb"}, "app.pdb", false, true},
      {{"*.pdb"}, "lib/deep/x.pdb", false, true},  // no "/": at any depth
      {{"*.pdb"}, "x.pdbx", false, false},
      {{"*.pdb"}, "pdb", false, false},
      {{"*.pdb", "!keep.pdb"}, "lib/keep.pdb", false, false},
      {{"!keep.pdb", "*.pdb"}, "keep.pdb", false, true},  // the last match decides
      {{"test/"}, "test", true, true},
      {{"test/"}, "test", false, false},  // a file named like the folder stays
      {{"test/"}, "src/test", true, true},
      {{"**/test/"}, "a/b/test", true, true},
      {{"**/test/"}, "testing", true, false},
      {{"/setup.ini"}, "setup.ini", false, true},
      {{"/setup.ini"}, "sub/setup.ini", false, false},  // anchored at the SOURCE
      {{"docs/*.md"}, "docs/a.md", false, true},
      {{"docs/*.md"}, "docs/deep/a.md", false, false},  // "*" stays inside one part
      {{"docs/*.md"}, "x/docs/a.md", false, false},
      {{"a/**/b"}, "a/b", false, true},
      {{"a/**/b"}, "a/x/y/b", false, true},
      {{"a/**/b"}, "a/x/y/c", false, false},
      {{"a/**"}, "a/x", false, true},
      {{"a/**"}, "a", true, false},  // what lies inside, not the folder itself
      {{"?pp.*"}, "app.exe", false, true},
      {{"?pp.*"}, "pp.exe", false, false},
      {{"?.txt"}, "说.txt", false, true},  // "?" is one character, not one byte
      {{"[ak]*.pdb"}, "keep.pdb", false, true},
      {{"[!ak]*.pdb"}, "keep.pdb", false, false},
      {{"[a-c]x"}, "bx", false, true},
      {{"[a-c]x"}, "dx", false, false},
      {{"[]]x"}, "]x", false, true},
      {{"\\*.txt"}, "*.txt", false, true},
      {{"\\*.txt"}, "a.txt", false, false},
      {{"\\!important"}, "!important", false, true},
      {{"*a*a*a*a*a*a*a*a*b"},
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       false,
       false},
      {{"*.PDB"}, "a.pdb", false, false},  // letters as they are
      {{"**"}, "anything/at/all", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.patterns.front()) + " against " + c.path);
    TExcludePatterns patterns;
    for (const char* p : c.patterns) {
      ASSERT_EQ(TExcludePatterns::WhyRefused(p), "");
      patterns.Add(p);
    }
    EXPECT_EQ(patterns.Decide(c.path, c.folder).excluded, c.excluded);
  }
}

TEST(ExcludePatterns, EveryMatchingPatternIsCountedAndUnusablePatternsAreRefused) {
  TExcludePatterns patterns;
  patterns.Add("*.pdb");
  patterns.Add("!keep.pdb");
  patterns.Add("*.none");
  std::vector<size_t> hits(3, 0);
  const TExcludePatterns::TDecision decision = patterns.Decide("keep.pdb", false, &hits);
  EXPECT_EQ(decision.pattern, 1);
  EXPECT_FALSE(decision.excluded);
  EXPECT_EQ(hits, (std::vector<size_t>{1, 1, 0}));

  for (const char* bad : {"", "!", "/", "//", "a//b", "../x", "a/./b", "[a", "x\\"}) {
    SCOPED_TRACE(bad);
    const std::string why = TExcludePatterns::WhyRefused(bad);
    EXPECT_NE(why, "");
    EXPECT_EQ(why.rfind("the pattern \"" + std::string(bad) + "\" of --exclude ", 0), 0u) << why;
  }
}

TEST(FileList, PathsAreTidiedAndWhatCannotLieBelowASourceIsRefused) {
  const TFileList list =
      TFileList::Parse("./bin/app.exe\r\n\ndocs//\nlib/./x.dll\n", false, "the list");
  EXPECT_EQ(std::vector<std::string>(list.Paths().begin(), list.Paths().end()),
            (std::vector<std::string>{"bin/app.exe", "docs", "lib/x.dll"}));
  EXPECT_EQ(list.Select(""), TFileList::TSelect::kDescend);
  EXPECT_EQ(list.Select("bin"), TFileList::TSelect::kDescend);
  EXPECT_EQ(list.Select("bin/app.exe"), TFileList::TSelect::kTake);
  EXPECT_EQ(list.Select("bin/other.exe"), TFileList::TSelect::kSkip);
  EXPECT_EQ(list.Select("docs"), TFileList::TSelect::kTake);
  EXPECT_EQ(list.Select("lib"), TFileList::TSelect::kDescend);
  EXPECT_EQ(list.Select("li"), TFileList::TSelect::kSkip);

  const TFileList nul = TFileList::Parse(std::string("a b\n\0c\0", 7), true, "the list");
  EXPECT_EQ(nul.Paths().size(), 2u);
  EXPECT_EQ(nul.Paths().count("a b\n"), 1u);  // a newline is part of a name in a NUL list
  EXPECT_EQ(TFileList::Parse(".\n", false, "the list").Select(""), TFileList::TSelect::kTake);

  const struct {
    std::string bytes;
    bool nul;
    std::string says;
  } refused[] = {
      {"/etc/passwd\n", false, "the list names \"/etc/passwd\" (line 1), which is absolute"},
      {"a\n../x\n", false, "the list names \"../x\" (line 2), which has a part \"..\""},
      {std::string("a\0b\n", 4), false, "the list holds a NUL byte; give --null"},
      {"\n\r\n", false, "the list names no files"},
      {"", true, "the list names no files"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.says);
    try {
      (void)TFileList::Parse(c.bytes, c.nul, "the list");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
    }
  }
}

}  // namespace
