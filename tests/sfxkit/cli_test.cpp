// The sfxkit command as a user runs it: exit codes, messages, and the files it writes and reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "../support/layout_builder.h"
#include "tests/sfxkit/command_runner.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;
using testsupport::TBytes;

namespace {

using testsupport::ShellQuote;
using testsupport::Slurp;
using testsupport::TRun;

class SfxkitCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sfxkit-cli-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytes("stub.exe", stub_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path At(const std::string& rel) const { return dir_ / rel; }

  void Write(const std::string& rel, const std::string& content) {
    fs::path p = At(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void WriteBytes(const std::string& rel, const TBytes& b) {
    Write(rel, std::string(b.begin(), b.end()));
  }

  TRun Run(const std::vector<std::string>& args) {
    std::string cmd = SFXKIT_BINARY;
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    return testsupport::RunInFolder(dir_, cmd);
  }

  TRun Pack(std::vector<std::string> args) {
    args.insert(args.begin(), "pack");
    args.insert(args.end(), {"--stub", "stub.exe", "--quiet"});
    return Run(args);
  }

  // Every regular file below root (links followed), by relative path, with its bytes; big
  // contents are shown by size and hash so that a failure stays readable.
  static std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto& e : fs::recursive_directory_iterator(root)) {
      if (!fs::is_regular_file(e.path())) continue;
      std::string content = Slurp(e.path());
      if (content.size() > 64) {
        content = std::to_string(content.size()) + " bytes, hash " +
                  std::to_string(std::hash<std::string>()(content));
      }
      tree[e.path().lexically_relative(root).string()] = content;
    }
    return tree;
  }

  // The stored names of a self-extracting file, as list --json gives them.
  std::vector<std::string> EntryNames(const std::string& file) {
    TRun r = Run({"list", "--json", file});
    EXPECT_EQ(r.rc, 0) << r.err;
    std::vector<std::string> names;
    if (r.rc != 0) return names;
    const nlohmann::json listing = nlohmann::json::parse(r.out);
    for (const auto& e : listing["entries"]) names.push_back(e["name"]);
    return names;
  }

  fs::path dir_;
  const TBytes stub_ = testsupport::MinimalPeImage();
};

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 4096 < 2048 ? 'a' + i % 13 : rng());
  return s;
}

TEST_F(SfxkitCli, PackThenExtractGivesTheSameTree) {
  Write("src/readme.txt", "hello\n");
  Write("src/empty.dat", "");
  Write("src/bin/app.exe", "MZ program");
  Write("src/数据/说明 文件.txt", "中文内容");
  Write("src/big/large.bin", RandomBytes(5 * 1024 * 1024 + 77, 1));  // several pieces
  fs::create_symlink(At("src/readme.txt"), At("src/link-to-readme.txt"));
  TRun r = Pack({"src", "-o", "out/setup.exe", "--run", "bin/app.exe", "--run-after",
                 "--desktop-shortcut", "--target-dir", "C:\\Demo"});
  EXPECT_EQ(r.rc, 2) << "the output's folder does not exist yet";
  fs::create_directories(At("out"));
  r = Pack({"src", "-o", "out/setup.exe", "--run", "bin/app.exe", "--run-after",
            "--desktop-shortcut", "--target-dir", "C:\\Demo"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(fs::status(At("out/setup.exe")).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(Slurp(At("out/setup.exe")).substr(0, stub_.size()), Slurp(At("stub.exe")));

  r = Run({"verify", "out/setup.exe"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  r = Run({"extract", "out/setup.exe", "-C", "x"});
  ASSERT_EQ(r.rc, 0) << r.err;
  auto expected = Tree(At("src"));
  EXPECT_EQ(expected.size(), 6u);  // the link is packed as the file it points to
  EXPECT_EQ(Tree(At("x")), expected);
  // Only the output is left beside it: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(At("out")), fs::directory_iterator()), 1);
}

TEST_F(SfxkitCli, SourceFilesAndFoldersMergeAtTheRoot) {
  Write("dist/lib/a.dll", "a");
  Write("notes.txt", "n");
  ASSERT_EQ(Pack({"dist", "notes.txt", "-o", "o.exe"}).rc, 0);
  TRun r = Run({"list", "--json", "o.exe"});
  ASSERT_EQ(r.rc, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["entries"].size(), 2u);
  EXPECT_EQ(j["entries"][0]["name"], "lib/a.dll");
  EXPECT_EQ(j["entries"][1]["name"], "notes.txt");
}

TEST_F(SfxkitCli, UnderStoresASourceBelowAFolder) {
  Write("dist/app.exe", "a");
  Write("assets/img/logo.png", "l");
  Write("LICENSE", "c");
  ASSERT_EQ(Pack({"dist", "--under", "share/data", "assets", "--under", "docs\\legal\\", "LICENSE",
                  "--under", "/", "assets/img/logo.png", "-o", "o.exe"})
                .rc,
            0);
  TRun r = Run({"extract", "o.exe", "-C", "x"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Tree(At("x")), (std::map<std::string, std::string>{{"app.exe", "a"},
                                                               {"docs/legal/LICENSE", "c"},
                                                               {"logo.png", "l"},
                                                               {"share/data/img/logo.png", "l"}}));
  // Stored names from different sources still meet the rules together.
  r = Pack({"dist", "--under", "APP.EXE", "LICENSE", "-o", "o2.exe"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("needs a folder \"APP.EXE\" where \"app.exe\" is a file"), std::string::npos)
      << r.err;
}

TEST_F(SfxkitCli, UnderRefusesAFolderTheArchiveCannotHold) {
  Write("src/a.txt", "x");
  const struct {
    const char* folder;
    const char* says;
  } cases[] = {
      {"../up", "has a part \"..\""},
      {"/abs", "has an empty part"},
      {"a//b", "has an empty part"},
      {"C:", "holds \":\""},
      {"bin/con", "has a part \"con\" that Windows takes as a device name"},
      {"what?", "holds \"?\""},
      {"dir.", "has a part ending in a dot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TRun r = Pack({"--under", c.folder, "src", "-o", "o.exe"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find(std::string("the folder \"") + c.folder + "\" of --under " + c.says),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(Pack({"-o", "o.exe"}).rc, 2);
  EXPECT_EQ(Pack({"--under", "bin", "-o", "o.exe"}).rc, 2);
  EXPECT_FALSE(fs::exists(At("o.exe")));
}

// The inputs of the depfile's first rule, one a line as sfxkit writes them, sorted; the rules
// that follow must be one empty rule for each of them.
std::vector<std::string> DepfileInputs(const std::string& text, std::string* target) {
  std::vector<std::string> inputs, emptyRules;
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (line.empty()) {
      first = false;
    } else if (!first) {
      emptyRules.push_back(line.substr(0, line.size() - 1));
    } else {
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, " \\") == 0)
        line.resize(line.size() - 2);
      if (target->empty()) {
        *target = line;
      } else {
        inputs.push_back(line.substr(line.find_first_not_of(' ')));
      }
    }
  }
  std::sort(inputs.begin(), inputs.end());
  std::sort(emptyRules.begin(), emptyRules.end());
  EXPECT_EQ(emptyRules, inputs) << text;
  return inputs;
}

TEST_F(SfxkitCli, DepfileNamesEveryInputAndIsWrittenOnlyWithTheOutput) {
  Write("src/a.txt", "a");
  Write("src/sp ace/b.txt", "b");
  fs::create_directories(At("src/empty"));
  Write("notes.txt", "n");
  fs::create_directories(At("deps"));
  TRun r = Pack({"src", "--under", "doc", "notes.txt", "-o", "o.exe", "--depfile", "deps/o.d"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string d = dir_.string();
  std::string target;
  std::vector<std::string> inputs = DepfileInputs(Slurp(At("deps/o.d")), &target);
  EXPECT_EQ(target, "o.exe:");
  EXPECT_EQ(inputs, (std::vector<std::string>{d + "/notes.txt", d + "/src", d + "/src/a.txt",
                                              d + "/src/empty", d + "/src/sp\\ ace",
                                              d + "/src/sp\\ ace/b.txt", d + "/stub.exe"}));
  EXPECT_EQ(r.err.find("depfile"), std::string::npos) << r.err;

  // A name that build tools cannot read back makes the output older than a path that never
  // exists, and says so.
  Write("src/it's.txt", "q");
  r = Pack({"src", "-o", "o.exe", "--depfile", "deps/o.d"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string text = Slurp(At("deps/o.d"));
  EXPECT_EQ(text.find("it's"), std::string::npos) << text;
  EXPECT_NE(text.find(d + "/deps/o.d.untracked-input"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(At("deps/o.d.untracked-input")));
  EXPECT_NE(r.err.find("warning: \"src/it's.txt\" holds \"'\", which build tools do not read back "
                       "from a depfile, so a build makes \"o.exe\" again every time."),
            std::string::npos)
      << r.err;
  fs::remove(At("src/it's.txt"));

  // Refused, failing and dry runs leave the depfile as it was; inside a source it is not packed.
  ASSERT_EQ(Pack({"src", "-o", "o.exe", "--depfile", "deps/o.d"}).rc, 0);
  const std::string before = Slurp(At("deps/o.d")), exe = Slurp(At("o.exe"));
  EXPECT_EQ(Pack({"src", "-o", "o.exe", "--depfile", "deps/o.d", "--run", "nothing.exe"}).rc, 1);
  EXPECT_EQ(Pack({"src", "-o", "o.exe", "--depfile", "deps/o.d", "--dry-run"}).rc, 0);
  EXPECT_EQ(Pack({"src", "-o", "no/such/folder/o.exe", "--depfile", "deps/o.d"}).rc, 2);
  EXPECT_EQ(Slurp(At("deps/o.d")), before);
  EXPECT_EQ(Pack({"src", "-o", "o.exe", "--depfile", "no/such/folder/o.d"}).rc, 2);
  EXPECT_EQ(Slurp(At("o.exe")), exe);
  EXPECT_EQ(Pack({"src", "-o", "o.exe", "--depfile", "o.exe"}).rc, 2);
  ASSERT_EQ(Pack({"src", "-o", "o.exe", "--depfile", "src/o.d"}).rc, 0);
  ASSERT_EQ(Pack({"src", "-o", "o.exe", "--depfile", "src/o.d"}).rc, 0);
  r = Run({"list", "--json", "o.exe"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["entries"].size(), 2u) << r.out;
}

// make reads the depfile back: the output is made again when a packed file changes, when a file
// is added to a packed folder, and not otherwise.
TEST_F(SfxkitCli, MakeRebuildsFromTheDepfileExactlyWhenAnInputChanged) {
  if (std::system("command -v make >/dev/null") != 0) GTEST_SKIP() << "no make";
  Write("src/a.txt", "a");
  Write("src/sub/b.txt", "b");
  Write("Makefile", std::string("o.exe:\n\t") + SFXKIT_BINARY +
                        " pack src -o o.exe --depfile o.d --stub stub.exe --quiet\n"
                        "-include o.d\n");
  // Times well apart, whatever the file system's resolution: the inputs old, the output younger
  // than them after each build, a changed input younger still.
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  int tick = 0;
  for (const char* p : {"src/a.txt", "src/sub/b.txt", "src/sub", "src", "stub.exe"}) {
    fs::last_write_time(At(p), base);
  }
  const auto madeAgain = [&] {
    TRun r = testsupport::RunInFolder(dir_, "make");
    EXPECT_EQ(r.rc, 0) << r.err;
    tick += 10;
    fs::last_write_time(At("o.exe"), base + std::chrono::seconds(tick));
    return r.out.find("pack src") != std::string::npos;
  };
  const auto later = [&](const std::string& rel) {
    fs::last_write_time(At(rel), base + std::chrono::seconds(tick + 5));
  };
  EXPECT_TRUE(madeAgain());
  EXPECT_FALSE(madeAgain());
  later("src/sub/b.txt");
  EXPECT_TRUE(madeAgain());
  EXPECT_FALSE(madeAgain());
  Write("src/sub/c.txt", "c");
  later("src/sub/c.txt");
  later("src/sub");
  EXPECT_TRUE(madeAgain());
  fs::remove(At("src/a.txt"));
  later("src");
  EXPECT_TRUE(madeAgain());
  EXPECT_FALSE(madeAgain());
}

TEST_F(SfxkitCli, RefusesWhatWouldGoWrongOnWindowsAndWritesNothing) {
  struct {
    const char* why;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> extra;
    std::string mentions;
  } cases[] = {
      {"colon", {{"src/a:b.txt", "x"}}, {}, "a:b.txt"},
      {"backslash", {{"src/a\\b.txt", "x"}}, {}, "a\\b.txt"},
      {"only dots", {{"src/.../f", "x"}}, {}, "..."},
      {"trailing dot", {{"src/name.", "x"}}, {}, "name."},
      {"trailing space", {{"src/dir /f", "x"}}, {}, "dir "},
      {"question mark", {{"src/what?.txt", "x"}}, {}, "what?.txt"},
      {"control char", {{"src/a\tb", "x"}}, {}, "a\\x09b"},
      {"device name", {{"src/sub/con.txt", "x"}}, {}, "con.txt"},
      {"device name alone", {{"src/COM1", "x"}}, {}, "COM1"},
      {"invalid utf-8", {{"src/bad\xff.txt", "x"}}, {}, "bad\\xFF.txt"},
      {"case collision", {{"src/Readme.txt", "x"}, {"src/README.TXT", "y"}}, {}, "Readme.txt"},
      {"same name twice", {{"src/a.txt", "x"}, {"other/a.txt", "y"}}, {"other"}, "a.txt"},
      {"a file where a folder must go",
       {{"src/Lib", "x"}, {"other/lib/a.dll", "y"}},
       {"other"},
       "needs a folder \"lib\" where \"Lib\" is a file"},
      {"Windows' short name of another entry",
       {{"src/ABCDEFGHIJ.txt", "x"}, {"src/ABCDEF~1.TXT", "y"}},
       {},
       "may be the short (8.3) name Windows gives \"ABCDEFGHIJ.txt\""},
      {"Wine's short name of another folder",
       {{"src/Program Files/a", "x"}, {"src/PROG~X1Z/b", "y"}},
       {},
       "\"PROG~X1Z\" that may be the short (8.3) name"},
      {"a shortcut named after a device",
       {{"src/app.exe", "x"}},
       {"--run", "app.exe", "--desktop-shortcut", "--shortcut-name", "COM1"},
       "\"COM1\""},
      {"a target folder the stub can never make",
       {{"src/app.exe", "x"}},
       {"--target-dir", "C:\\x\\MyApp \\bin"},
       "has a part \"MyApp \" ending in a dot or a space, which the stub can never make"},
      {"run target missing", {{"src/bin/app.exe", "x"}}, {"--run", "bin/apq.exe"}, "bin/app.exe"},
      {"bad shortcut name",
       {{"src/app.exe", "x"}},
       {"--run", "app.exe", "--desktop-shortcut", "--shortcut-name", "a|b"},
       "a|b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(At("src"));
    fs::remove_all(At("other"));
    fs::remove(At("o.exe"));
    for (const auto& [path, content] : c.files) Write(path, content);
    std::vector<std::string> args = {"src", "-o", "o.exe"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    TRun r = Pack(args);
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(At("o.exe")));
  }
}

TEST_F(SfxkitCli, UnreadableAndBrokenSourcesAreRefusedForWhatTheyAre) {
  // Root reads everything; without the two capabilities that let it, it meets the permissions.
  const std::string asUser = geteuid() == 0 ? "setpriv --inh-caps=-dac_override,-dac_read_search "
                                              "--bounding-set=-dac_override,-dac_read_search "
                                            : "";
  const struct {
    const char* name;
    std::function<void()> make;
    std::string says;
  } cases[] = {
      {"a link to nothing", [&] { fs::create_symlink(At("nowhere"), At("src/dangling")); },
       "\"src/dangling\": it is a symbolic link to nothing"},
      {"a file that cannot be read",
       [&] {
         Write("src/secret.txt", "s");
         fs::permissions(At("src/secret.txt"), fs::perms::none);
       },
       "\"src/secret.txt\": it cannot be read (permission denied)"},
      {"a folder that cannot be listed",
       [&] {
         Write("src/locked/a.txt", "a");
         fs::permissions(At("src/locked"), fs::perms::none);
       },
       "\"src/locked\": it cannot be read (permission denied)"},
      {"a folder that cannot be entered",
       [&] {
         Write("src/closed/a.txt", "a");
         fs::permissions(At("src/closed"), fs::perms::owner_read | fs::perms::group_read);
       },
       "\"src/closed\": it cannot be entered (permission denied)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (fs::exists(At("src"))) fs::permissions(At("src"), fs::perms::all);
    for (const char* d : {"src/locked", "src/closed"}) {
      if (fs::exists(At(d))) fs::permissions(At(d), fs::perms::all);
    }
    fs::remove_all(At("src"));
    Write("src/ok.txt", "x");
    c.make();
    TRun r = testsupport::RunInFolder(
        dir_, asUser + SFXKIT_BINARY " pack src -o o.exe --stub stub.exe --quiet");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("a symbolic link") != std::string::npos,
              c.says.find("a symbolic link") != std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(At("o.exe")));
  }
  for (const char* d : {"src/locked", "src/closed"}) {
    if (fs::exists(At(d))) fs::permissions(At(d), fs::perms::all);
  }
}

TEST_F(SfxkitCli, EmptyFoldersAreNamedAndLeftOut) {
  Write("src/a.txt", "x");
  fs::create_directories(At("src/empty/inner"));
  TRun r = Run({"pack", "src", "-o", "o.exe", "--stub", "stub.exe"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.err.find("src/empty\""), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("inner"), std::string::npos) << r.err;  // only the outermost is named
}

TEST_F(SfxkitCli, UsageErrorsExitWithTwo) {
  Write("src/a.txt", "x");
  const std::vector<std::string> cases[] = {
      {},
      {"pack", "src"},
      {"pack", "src", "-o", "o.exe", "--level", "13"},
      {"pack", "src", "-o", "o.exe", "--level", "-1"},
      {"pack", "src", "-o", "o.exe", "--jobs", "0"},
      {"pack", "src", "-o", "o.exe", "--no-such-option"},
      {"pack", "src", "-o", "o.exe", "--stub", "stub.exe", "--run-after"},
      {"list"},
      {"frobnicate"},
  };
  for (const auto& args : cases) {
    TRun r = Run(args);
    EXPECT_EQ(r.rc, 2) << (args.empty() ? "" : args.back()) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(fs::exists(At("o.exe")));
  TRun help = Run({"--help"});
  EXPECT_EQ(help.rc, 0);
  EXPECT_NE(help.out.find("Exit codes: 0 done; 1 failed"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("2 a usage error"), std::string::npos) << help.out;
  TRun v = Run({"--version"});
  EXPECT_EQ(v.rc, 0);
  EXPECT_NE(v.out.find("sfxkit"), std::string::npos);
}

TEST_F(SfxkitCli, OutputDoesNotDependOnJobsOrListingOrder) {
  // The same tree made twice, its files created in opposite orders.
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 40; ++i)
    files.push_back(
        {"d" + std::to_string(i % 5) + "/f" + std::to_string(i), RandomBytes(3000 + i * 100, i)});
  files.push_back({"big.bin", RandomBytes(3 * 1024 * 1024, 99)});
  for (const auto& [n, c] : files) Write("one/" + n, c);
  for (auto it = files.rbegin(); it != files.rend(); ++it) Write("two/" + it->first, it->second);
  ASSERT_EQ(Pack({"one", "-o", "ref.exe", "--jobs", "1"}).rc, 0);
  const std::string ref = Slurp(At("ref.exe"));
  for (const char* jobs : {"4", "16"}) {
    ASSERT_EQ(Pack({"one", "-o", "o.exe", "--jobs", jobs}).rc, 0);
    EXPECT_EQ(Slurp(At("o.exe")), ref) << "jobs " << jobs;
  }
  ASSERT_EQ(Pack({"two", "-o", "o.exe"}).rc, 0);
  EXPECT_EQ(Slurp(At("o.exe")), ref);
  // Nor on the order of the sources on the command line.
  ASSERT_EQ(Pack({"one/big.bin", "one/d1/f1", "-o", "a.exe"}).rc, 0);
  ASSERT_EQ(Pack({"one/d1/f1", "one/big.bin", "-o", "b.exe"}).rc, 0);
  EXPECT_EQ(Slurp(At("a.exe")), Slurp(At("b.exe")));
}

TEST_F(SfxkitCli, AnOutputThatIsAFileToPackIsRefusedBeforeAnyWork) {
  // Each case names, with -o, a file that the pack would read: writing it would destroy it.
  const struct {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> args;
    std::string packed;  // the file the refusal names beside the output
  } cases[] = {
      {"a file inside a SOURCE folder", [] {}, {"src", "-o", "src/a.txt"}, "src/a.txt"},
      {"an earlier output inside a SOURCE folder",
       [&] { Write("src/setup.exe", "MZ an earlier pack"); },
       {"src", "-o", "src/setup.exe"},
       "src/setup.exe"},
      {"a SOURCE file itself", [] {}, {"src/a.txt", "other", "-o", "src/a.txt"}, "src/a.txt"},
      {"a hard link to a packed file",
       [&] { fs::create_hard_link(At("src/a.txt"), At("hard.txt")); },
       {"src", "-o", "hard.txt"},
       "src/a.txt"},
      {"a symbolic link to a packed file",
       [&] { fs::create_symlink("src/a.txt", At("link.txt")); },
       {"src", "-o", "link.txt"},
       "src/a.txt"},
      {"a packed file met through a link the sources follow",
       [&] {
         Write("outside/b.txt", "b");
         fs::create_directory_symlink("../outside", At("src/linked"));
       },
       {"src", "--follow-outside-links", "-o", "outside/b.txt"},
       "src/linked/b.txt"},
      {"the stub", [] {}, {"src", "-o", "stub.exe"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* d : {"src", "other", "outside"}) fs::remove_all(At(d));
    for (const char* f : {"hard.txt", "link.txt"}) fs::remove(At(f));
    Write("src/a.txt", "source a");
    Write("other/o.txt", "o");
    c.make();
    std::map<std::string, std::string> before = Tree(dir_);
    TRun r = Pack(c.args);
    EXPECT_EQ(r.rc, 2) << r.err;
    const std::string output = c.args[c.args.size() - 1];
    EXPECT_EQ(r.err, "sfxkit: the output \"" + output + "\" is the same file as " +
                         (c.packed.empty() ? "the stub \"stub.exe\"; name another file with -o"
                                           : "\"" + c.packed +
                                                 "\", which is to be packed; name another file "
                                                 "with -o, or leave that one out with --exclude") +
                         ".\n");
    EXPECT_EQ(Tree(dir_), before) << "nothing written, nothing left beside";
  }

  // Left out with --exclude, an earlier output in a SOURCE folder is packed over.
  Write("src/setup.exe", "MZ an earlier pack");
  ASSERT_EQ(Pack({"src", "-o", "src/setup.exe", "--exclude", "/setup.exe"}).rc, 0);
  EXPECT_EQ(EntryNames("src/setup.exe"), std::vector<std::string>{"a.txt"});

  // An output inside a SOURCE folder that is not there yet is left out, and the summary says so.
  for (const char* d : {"src", "other", "outside"}) fs::remove_all(At(d));
  Write("src/a.txt", "source a");
  TRun r = Run({"pack", "src", "-o", "src/setup.exe", "--stub", "stub.exe"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("; it lies in the SOURCE folder \"src\" and is not packed itself"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(EntryNames("src/setup.exe"), std::vector<std::string>{"a.txt"});
  // Nor is a FIFO the output goes through a file to refuse.
  fs::remove(At("src/setup.exe"));
  ASSERT_EQ(mkfifo(At("src/out.fifo").c_str(), 0644), 0);
  pid_t reader = testsupport::StartInFolder(dir_, "cat src/out.fifo");
  r = Pack({"src", "-o", "src/out.fifo"});
  EXPECT_EQ(r.rc, 0) << r.err;
  if (r.rc != 0) kill(reader, SIGKILL);  // it would wait for ever
  EXPECT_GT(testsupport::WaitFor(reader, dir_).out.size(), stub_.size());
}

TEST_F(SfxkitCli, DescriptorsAndPipesTakeTheOutputInTwoPasses) {
  Write("src/a.txt", RandomBytes(200000, 4));
  ASSERT_EQ(Pack({"src", "-o", "reference.exe"}).rc, 0);
  const std::string reference = Slurp(At("reference.exe"));
  const std::string pack = SFXKIT_BINARY " pack src --stub stub.exe -o ";
  for (const char* output : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(output);
    TRun r = testsupport::RunInFolder(dir_, "(" + pack + output + " | cat > piped.exe)");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(Slurp(At("piped.exe")) == reference) << Slurp(At("piped.exe")).size();
    // The summary goes to stderr, beside the bytes on stdout.
    EXPECT_NE(r.err.find(std::string("wrote ") + output + ": 1 files"), std::string::npos) << r.err;
    r = testsupport::RunInFolder(dir_, "(" + pack + output + " --quiet | wc -c)");
    EXPECT_EQ(std::stoul(r.out), reference.size()) << r.err;
  }
  // Standard output redirected to a file, and a link to /dev/stdout, are descriptors too.
  TRun r = testsupport::RunInFolder(dir_, "(" + pack + "- --quiet > redirected.exe)");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Slurp(At("redirected.exe")) == reference);
  fs::create_symlink("/dev/stdout", At("to-stdout"));
  r = testsupport::RunInFolder(dir_, "(" + pack + "to-stdout --quiet | cat > piped.exe)");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Slurp(At("piped.exe")) == reference);
  EXPECT_TRUE(fs::is_symlink(At("to-stdout")));

  // A descriptor that cannot take it is a usage error before any work.
  const struct {
    std::string command;
    std::string says;
  } refused[] = {
      {pack + "/dev/fd/9", "the output \"/dev/fd/9\" (descriptor 9) is not open"},
      {"(" + pack + "/dev/fd/0 < reference.exe)", "(descriptor 0) is open for reading only"},
      {"script -qec " + ShellQuote(pack + "-") + " /dev/null",
       "the output \"-\" (standard output) is a terminal"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.command);
    r = testsupport::RunInFolder(dir_, c.command);
    EXPECT_EQ(r.rc, 2) << r.out << r.err;
    EXPECT_NE((r.err + r.out).find(c.says), std::string::npos) << r.out << r.err;
  }
}

TEST_F(SfxkitCli, PathsTheStubJoinsAreStoredWithBackslashes) {
  Write("src/bin/app.exe", "MZ");
  ASSERT_EQ(Pack({"src", "-o", "o.exe", "--run", "bin/app.exe", "--desktop-shortcut",
                  "--target-dir", "C:/Apps/My Tool"})
                .rc,
            0);
  TRun r = Run({"list", "--json", "o.exe"});
  ASSERT_EQ(r.rc, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["run_target"], "bin\\app.exe");
  EXPECT_EQ(j["target_dir"], "C:\\Apps\\My Tool");
  // Entry names keep "/": the stub turns it into "\\" itself when it reads a name.
  EXPECT_EQ(j["entries"][0]["name"], "bin/app.exe");
  r = Run({"list", "o.exe"});
  EXPECT_NE(r.out.find("program:        bin\\app.exe\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("target folder:  C:\\Apps\\My Tool\n"), std::string::npos) << r.out;
  EXPECT_EQ(Run({"verify", "o.exe"}).rc, 0);
}

TEST_F(SfxkitCli, QuietLeavesWarningsAndErrorsAndVerboseNamesEachFile) {
  Write("src/a.txt", "a");
  Write("src/sub/b.txt", "b");
  // A relative target folder lands wherever the file is started: a warning, also with -q.
  TRun r = Pack({"src", "-o", "o.exe", "--target-dir", "foo\\bar"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "sfxkit: warning: the target folder \"foo\\bar\" is not a full path, so where the "
            "files land depends on the folder the file is started from (often the user's Downloads "
            "folder); give one such as \"C:\\foo\\bar\".\n");
  for (const char* target : {"C:\\Apps", "\\\\server\\share\\x"}) {
    EXPECT_EQ(Pack({"src", "-o", "o.exe", "--target-dir", target}).err, "") << target;
  }
  Write("damaged.exe", Slurp(At("o.exe")).substr(0, fs::file_size(At("o.exe")) - 1) + "Y");
  // Every command with -q prints nothing but its warnings and errors.
  const struct {
    std::vector<std::string> args;
    int rc;
  } quiet[] = {
      {{"pack", "src", "-o", "q.exe", "--stub", "stub.exe", "-q"}, 0},
      {{"list", "-q", "o.exe"}, 0},
      {{"list", "-q", "--json", "o.exe"}, 0},
      {{"verify", "-q", "o.exe"}, 0},
      {{"extract", "-q", "o.exe", "-C", "x"}, 0},
      {{"list", "-q", "damaged.exe"}, 1},
  };
  for (const auto& c : quiet) {
    SCOPED_TRACE(c.args[0]);
    r = Run(c.args);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.empty(), c.rc == 0) << r.err;
  }
  r = Run({"verify", "-v", "o.exe"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out.rfind("checked a.txt: 1 bytes\nchecked sub/b.txt: 1 bytes\n", 0), 0u) << r.out;
  r = Run({"pack", "src", "-o", "v.exe", "--stub", "stub.exe", "-v"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("packed a.txt: 1 bytes into "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("packed sub/b.txt: 1 bytes into "), std::string::npos) << r.out;
  r = Run({"extract", "-v", "o.exe", "-C", "y"});
  EXPECT_EQ(r.out, "extracted a.txt\nextracted sub/b.txt\nextracted 2 files to y\n");
}

TEST_F(SfxkitCli, EveryCommandSaysOneFactInTheSameWords) {
  Write("src/a.txt", "a");
  ASSERT_EQ(Pack({"src", "-o", "good.exe"}).rc, 0);
  Write("plain.exe", "MZ no payload here");
  testsupport::TLayoutBuilder noMeta;
  noMeta.Metadata("", 0, "", "").Entry("a.txt", "a");
  TBytes bytes = noMeta.Build(testsupport::ToBytes("MZ stub"));
  bytes[7] = 'm';  // "META" follows the 7 bytes of the stub
  WriteBytes("nometa.exe", bytes);
  testsupport::TLayoutBuilder corrupt;
  corrupt.Metadata("", 0, "", "").EntryPacked("bad.txt", 10, testsupport::ToBytes("not zlib"));
  WriteBytes("corrupt.exe", corrupt.Build(testsupport::ToBytes("MZ")));

  const std::vector<std::string> readers[] = {{"list"}, {"verify"}, {"extract", "-C", "x"}};
  const struct {
    const char* file;
    std::string says;
  } facts[] = {
      {"nosuch.exe", "cannot read \"nosuch.exe\": no such file"},
      {"plain.exe",
       "\"plain.exe\" is not a self-extracting file: it does not end in the \"LSFX\" "
       "trailer"},
      {"nometa.exe",
       "\"nometa.exe\" has no metadata block (\"META\") at offset 7, where its trailer "
       "points"},
  };
  for (const auto& fact : facts) {
    for (std::vector<std::string> args : readers) {
      SCOPED_TRACE(args[0] + " " + fact.file);
      args.insert(args.begin() + 1, fact.file);
      TRun r = Run(args);
      EXPECT_EQ(r.rc, 1);
      EXPECT_NE((r.out + r.err).find(fact.says), std::string::npos) << r.out << r.err;
      EXPECT_EQ((r.out + r.err).find("Unable to"), std::string::npos) << r.out << r.err;
    }
  }
  TRun missing = Run({"pack", "nosuch", "-o", "o.exe", "--stub", "stub.exe"});
  EXPECT_EQ(missing.err,
            "sfxkit: cannot pack \"nosuch\": no such file.\nsfxkit: nothing was written.\n");
  // No class names in what people read.
  TRun r = Run({"verify", "corrupt.exe"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("the stub stops with the error \"data error\" (its packed data do not "
                       "inflate as its record says)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Edecompressionerror"), std::string::npos) << r.out;

  // Usage errors exit with 2, each in one sentence.
  Write("k.pem", "the key");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } usage[] = {
      {{"pack", "src", "-o", "nodir/x.exe"},
       "the output \"nodir/x.exe\" would lie in the folder \"nodir\", which does not exist"},
      {{"pack", "src", "-o", "good.exe/x.exe"},
       "the output \"good.exe/x.exe\" would lie in \"good.exe\", which is not a folder"},
      {{"list", "-"},
       "list needs FILE as a file it can seek in, and standard input (\"-\") is none"},
      {{"verify", "-"}, "verify needs FILE"},
      {{"pack", "src", "-o", "o.exe", "--stub", "-"}, "pack needs the stub as a file"},
      {{"pack", "src", "-o", "o.exe", "-q", "-v"}, "--quiet excludes --verbose"},
      {{"pack", "src", "-o", "o.exe", "--null"}, "--null requires --files-from"},
      {{"pack", "src", "-o", "o.exe", "--level", "13"},
       "--level: takes a whole number from 0 to 12, not \"13\" (see sfxkit pack --help)"},
      {{"pack", "--under", "bin", "-o", "o.exe", "src"},
       "--under: takes a FOLDER and a SOURCE, and \"-o\" looks like an option"},
      {{"sign", "good.exe", "--cert", "c.pem", "--key", "k.pem", "-o", "good.exe"},
       "the output \"good.exe\" is the same file as \"good.exe\", the file to sign; leave out -o"},
      {{"sign", "good.exe", "--cert", "c.pem", "--key", "k.pem", "-o", "k.pem"},
       "the output \"k.pem\" is the same file as the private key \"k.pem\"; name another file"},
  };
  for (const auto& c : usage) {
    SCOPED_TRACE(c.args.back());
    r = Run(c.args);
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(fs::exists(At("o.exe")));
  r = Run({"-V"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out.rfind("sfxkit ", 0), 0u) << r.out;
}

TEST_F(SfxkitCli, HelpShowsValueNamesAndAnExampleForEachCommand) {
  for (const char* command : {"pack", "list", "verify", "extract", "sign"}) {
    SCOPED_TRACE(command);
    TRun r = Run({command, "--help"});
    EXPECT_EQ(r.rc, 0);
    for (const char* label : {"TEXT", "INT", "UINT", ":FILE", "REQUIRED", " in ["}) {
      EXPECT_EQ(r.out.find(label), std::string::npos) << label << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("\nExample:\n  sfxkit " + std::string(command) + " "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("-q,--quiet"), std::string::npos) << r.out;
  }
  TRun r = Run({"pack", "--help"});
  for (const char* shown :
       {"Usage: sfxkit pack [SOURCE...] -o FILE.exe [options]\n", "--icon FILE.ico ",
        "--level 0-12 ", "--jobs N ", "--exclude PATTERN ", "--under FOLDER SOURCE "}) {
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  }
  // The example runs as written from the top of the source tree.
  fs::copy(fs::path(SFX_SOURCE_DIR) / "examples", At("examples"), fs::copy_options::recursive);
  const std::string example = r.out.substr(r.out.find("\nExample:\n  ") + 13);
  const std::string line = example.substr(0, example.find('\n'));
  r = testsupport::RunInFolder(dir_,
                               SFXKIT_BINARY + line.substr(line.find(' ')) + " --stub stub.exe");
  EXPECT_EQ(r.rc, 0) << line << "\n" << r.err;
  EXPECT_FALSE(EntryNames("setup.exe").empty());
}

// ---- What is left out ------------------------------------------------------------------------

class SfxkitSelection : public SfxkitCli {
 protected:
  void SetUp() override {
    SfxkitCli::SetUp();
    for (const char* file :
         {"app.exe", "app.pdb", "keep.pdb", "lib/x.dll", "lib/x.pdb", "test/t.txt",
          "sub/test/u.txt", "docs/a.md", "docs/deep/b.md", "testdata.txt"}) {
      Write("src/" + std::string(file), file);
    }
  }

  // The stored names of a pack of src with args, or its error.
  std::string Packed(const std::vector<std::string>& args, const std::string& in = "") {
    std::string command = SFXKIT_BINARY " pack src -o o.exe --stub stub.exe --quiet";
    for (const std::string& a : args) command += " " + ShellQuote(a);
    fs::remove(At("o.exe"));
    TRun r =
        testsupport::RunInFolder(dir_, in.empty() ? command : "(" + in + " | " + command + ")");
    if (r.rc != 0) return "exit " + std::to_string(r.rc) + ": " + r.err;
    std::string names;
    for (const std::string& name : EntryNames("o.exe")) names += (names.empty() ? "" : " ") + name;
    return names + (r.err.empty() ? "" : " | " + r.err);
  }
};

TEST_F(SfxkitSelection, ExcludePatternsLeaveOutFilesAndFolders) {
  const struct {
    std::vector<std::string> args;
    std::string packed;
  } cases[] = {
      {{"--exclude", "*.pdb"},
       "app.exe docs/a.md docs/deep/b.md lib/x.dll sub/test/u.txt test/t.txt testdata.txt"},
      {{"--exclude", "*.pdb", "--exclude", "!keep.pdb"},
       "app.exe docs/a.md docs/deep/b.md keep.pdb lib/x.dll sub/test/u.txt test/t.txt "
       "testdata.txt"},
      {{"--exclude", "**/test/"},
       "app.exe app.pdb docs/a.md docs/deep/b.md keep.pdb lib/x.dll lib/x.pdb testdata.txt"},
      {{"--exclude", "/docs/*.md", "--exclude", "lib/", "--exclude", "!lib/x.dll"},
       "app.exe app.pdb docs/deep/b.md keep.pdb sub/test/u.txt test/t.txt testdata.txt | sfxkit: "
       "warning: the pattern \"!lib/x.dll\" of --exclude matches nothing in the sources (what "
       "lies in a folder that is left out cannot be taken back).\n"},
      {{"--exclude", "docs/**", "--exclude", "test*", "--exclude", "[ak]*.*"},
       "lib/x.dll lib/x.pdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(Packed(c.args), c.packed);
  }
  // Each --exclude takes one pattern: what follows it is a SOURCE again.
  TRun r = Run({"pack", "--exclude", "*.pdb", "src", "--exclude", "docs/", "-o", "o.exe", "--stub",
                "stub.exe", "-q"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(EntryNames("o.exe"), (std::vector<std::string>{"app.exe", "lib/x.dll", "sub/test/u.txt",
                                                           "test/t.txt", "testdata.txt"}));
  // Below --under, the patterns still speak of paths in the SOURCE; the dry run shows the names.
  r = Run({"pack", "--under", "app", "src", "--exclude", "/docs/", "--exclude", "*.pdb", "-o",
           "o.exe", "--stub", "stub.exe", "-q"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(EntryNames("o.exe"),
            (std::vector<std::string>{"app/app.exe", "app/lib/x.dll", "app/sub/test/u.txt",
                                      "app/test/t.txt", "app/testdata.txt"}));
  // A pattern that matches nothing is said; the pack goes on.
  EXPECT_EQ(Packed({"--exclude", "*.pbd", "--exclude", "docs/", "--exclude", "lib/", "--exclude",
                    "sub/", "--exclude", "test*", "--exclude", "*.pdb"}),
            "app.exe | sfxkit: warning: the pattern \"*.pbd\" of --exclude matches nothing in the "
            "sources.\n");
  // What is left out is not looked at: a name Windows cannot hold there is no refusal.
  Write("src/lib/bad:name.pdb", "x");
  EXPECT_EQ(Packed({"--exclude", "lib/"}).rfind("app.exe ", 0), 0u);
  EXPECT_EQ(Packed({}).rfind("exit 1: ", 0), 0u);
  // Patterns that can match nothing are usage errors.
  for (const char* bad : {"", "[a", "../x", "!"}) {
    EXPECT_EQ(Packed({"--exclude", bad}).rfind("exit 2: sfxkit: --exclude: the pattern", 0), 0u)
        << bad;
  }

  // --dry-run shows what is left out, and the summary counts it.
  r = Run({"pack", "src", "-o", "o.exe", "--stub", "stub.exe", "--exclude", "lib/", "--exclude",
           "*.pdb", "--dry-run"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("left out by --exclude:\n  app.pdb  (*.pdb)\n  keep.pdb  (*.pdb)\n  lib/  "
                       "(lib/)\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(At("o.exe")));
  r = Run({"pack", "src", "-o", "o.exe", "--stub", "stub.exe", "--exclude", "lib/", "--exclude",
           "*.pdb"});
  EXPECT_NE(r.out.find("; --exclude left out 3 files and folders\n"), std::string::npos) << r.out;
}

TEST_F(SfxkitSelection, AFileListPicksWhatIsPacked) {
  const struct {
    const char* name;
    std::string input;  // what goes into the pack's standard input
    std::vector<std::string> args;
    std::string packed;
  } cases[] = {
      {"lines from standard input",
       "printf 'app.exe\\nlib\\n'",
       {"--files-from", "-"},
       "app.exe lib/x.dll lib/x.pdb"},
      {"NUL-separated",
       "printf 'docs/deep/\\0./keep.pdb\\0'",
       {"--files-from", "-", "--null"},
       "docs/deep/b.md keep.pdb"},
      {"with Windows line ends and a pattern",
       "printf 'lib\\r\\ntest/t.txt\\r\\n'",
       {"--files-from", "-", "--exclude", "*.pdb"},
       "lib/x.dll test/t.txt"},
      {"a file of the list", "", {"--files-from", "list.txt"}, "sub/test/u.txt"},
      {"below --under",
       "echo lib/x.dll",
       {"--files-from", "-", "--under", "app", "src"},
       "app/lib/x.dll lib/x.dll"},
      {"the whole SOURCE",
       "echo .",
       {"--files-from", "-"},
       "app.exe app.pdb docs/a.md docs/deep/b.md keep.pdb lib/x.dll lib/x.pdb sub/test/u.txt "
       "test/t.txt testdata.txt"},
      {"a path in no SOURCE",
       "printf 'app.exe\\nmissing.txt\\n'",
       {"--files-from", "-"},
       "exit 1: sfxkit: cannot pack \"missing.txt\", which --files-from names: it is in none of "
       "the SOURCE folders.\nsfxkit: nothing was written.\n"},
      {"a path out of the SOURCE",
       "echo ../secret",
       {"--files-from", "-"},
       "exit 1: sfxkit: the file list on standard input names \"../secret\" (line 1), which has "
       "a part \"..\", which would lead out of the SOURCE folder.\n"},
      {"an empty list",
       "true",
       {"--files-from", "-"},
       "exit 1: sfxkit: the file list on standard input names no files.\n"},
      {"a list that is not there",
       "",
       {"--files-from", "nolist.txt"},
       "exit 1: sfxkit: cannot read the file list \"nolist.txt\": no such file.\n"},
  };
  Write("list.txt", "sub/test/u.txt\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Packed(c.args, c.input), c.packed);
  }
  // A FIFO is read as it comes, and a SOURCE that is a file has no paths below it.
  ASSERT_EQ(mkfifo(At("list.fifo").c_str(), 0644), 0);
  pid_t writer = testsupport::StartInFolder(dir_, "sh -c 'echo app.exe > list.fifo'");
  EXPECT_EQ(Packed({"--files-from", "list.fifo"}), "app.exe");
  kill(writer, SIGKILL);  // it would wait for ever for a reader that never came
  testsupport::WaitFor(writer, dir_);
  TRun r =
      Run({"pack", "src/app.exe", "-o", "o.exe", "--stub", "stub.exe", "--files-from", "list.txt"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("\"src/app.exe\": it is no folder, but with --files-from every SOURCE is a "
                       "folder"),
            std::string::npos)
      << r.err;
}

// list --json on a file made field by field, independently of the writer.
TEST_F(SfxkitCli, ListJsonShowsMetadataAndEntries) {
  testsupport::TLayoutBuilder b;
  b.Metadata("bin\\tool.exe", 7, "My Tool", "D:\\Apps");
  b.Entry("bin\\tool.exe", "tool");
  b.Entry("doc/说明.txt", std::string(1000, 'z'));
  TBytes stub = testsupport::ToBytes("MZ stub");
  WriteBytes("f.exe", b.Build(stub));
  TRun r = Run({"list", "--json", "f.exe"});
  ASSERT_EQ(r.rc, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["run_target"], "bin\\tool.exe");
  EXPECT_EQ(j["shortcut_name"], "My Tool");
  EXPECT_EQ(j["target_dir"], "D:\\Apps");
  EXPECT_EQ(j["options"], 7);
  EXPECT_EQ(j["option_names"],
            nlohmann::json({"desktop-shortcut", "start-menu-shortcut", "run-after"}));
  EXPECT_EQ(j["metadata_offset"], 7);
  ASSERT_EQ(j["entries"].size(), 2u);
  EXPECT_EQ(j["entries"][0]["name"], "bin\\tool.exe");
  EXPECT_EQ(j["entries"][0]["unpacked_size"], 4);
  EXPECT_EQ(j["entries"][0]["packed_size"], testsupport::ZlibCompress("tool").size());
  EXPECT_EQ(j["entries"][1]["name"], "doc/说明.txt");
  EXPECT_EQ(j["entries"][1]["unpacked_size"], 1000);
  EXPECT_TRUE(j["entries_end_early"].is_null());

  r = Run({"list", "f.exe"});
  EXPECT_NE(r.out.find("D:\\Apps"), std::string::npos);
  EXPECT_NE(r.out.find("desktop-shortcut, start-menu-shortcut, run-after"), std::string::npos);
}

// list's text: each metadata field on its own line in this order, a placeholder when it is empty.
TEST_F(SfxkitCli, ListTextShowsEachMetadataFieldOnItsLine) {
  const struct {
    const char* name;
    payload::TMetadata metadata;
    std::string head;
  } cases[] = {
      {"all set",
       {"bin\\tool.exe", 5, "My Tool", "D:\\Apps"},
       "target folder:  D:\\Apps\n"
       "program:        bin\\tool.exe\n"
       "options:        desktop-shortcut, run-after\n"
       "shortcut name:  My Tool\n"
       "signature:      none\n"},
      {"all empty, and a bit without a name",
       {"", 8, "", ""},
       "target folder:  (chosen by the user)\n"
       "program:        (none)\n"
       "options:        (none)\n"
       "shortcut name:  (the program's file name)\n"
       "signature:      none\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TLayoutBuilder b;
    b.Metadata(c.metadata).Entry("a.txt", "a");
    WriteBytes("f.exe", b.Build(testsupport::ToBytes("MZ stub")));
    TRun r = Run({"list", "f.exe"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, c.head.size()), c.head);
  }
}

TEST_F(SfxkitCli, VerifyFindsEveryKindOfDamage) {
  Write("src/a.txt", RandomBytes(5000, 5));
  Write("src/b.txt", "second");
  ASSERT_EQ(Pack({"src", "-o", "good.exe"}).rc, 0);
  const std::string good = Slurp(At("good.exe"));
  const size_t stub = stub_.size();
  const size_t firstRecord = stub + 20;  // META with three empty strings
  const size_t firstData = firstRecord + 4 + 5 + 16;
  const auto setLe = [](std::string& s, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  struct {
    const char* name;
    std::function<void(std::string&)> damage;
    std::string says;
  } cases[] = {
      {"truncated", [](std::string& s) { s.erase(s.size() - 12 - 100, 100); }, "ends inside"},
      {"cut inside the data",
       [&](std::string& s) { s = s.substr(0, firstData + 50) + s.substr(s.size() - 12); },
       "ends inside its packed data"},
      {"flipped data byte", [&](std::string& s) { s[firstData + 100] ^= 0x55; }, "a.txt"},
      {"flipped check value",
       [&](std::string& s) {
         int64_t packed = 0;
         for (int i = 7; i >= 0; --i)
           packed = packed << 8 | static_cast<uint8_t>(s[firstData - 8 + i]);
         s[firstData + packed - 1] ^= 1;
       },
       "data error"},
      {"wrong unpacked size", [&](std::string& s) { setLe(s, firstRecord + 9, 5001, 8); },
       "says 5001"},
      {"bad name length", [&](std::string& s) { setLe(s, firstRecord, 0, 4); }, "name length is 0"},
      {"refused name", [&](std::string& s) { s.replace(firstRecord + 4, 5, "../ab"); },
       "climb out of the target folder"},
      {"trailing bytes", [](std::string& s) { s.insert(s.size() - 12, "junk!"); }, "offset"},
      {"no trailer", [](std::string& s) { s[s.size() - 1] = 'Y'; }, "LSFX"},
      {"no metadata", [&](std::string& s) { s[stub] = 'm'; }, "META"},
      {"metadata offset beyond the end",
       [&](std::string& s) { setLe(s, s.size() - 12, 1u << 30, 8); }, "META"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    c.damage(bad);
    Write("bad.exe", bad);
    TRun r = Run({"verify", "bad.exe"});
    EXPECT_EQ(r.rc, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

TEST_F(SfxkitCli, VerifyReportsNamesTheStubCannotCreate) {
  testsupport::TLayoutBuilder b;
  b.Metadata("", 0, "", "");
  b.Entry("a/x.txt", "1");
  b.Entry("A\\X.TXT", "2");
  b.Entry("con", "3");
  WriteBytes("f.exe", b.Build(testsupport::ToBytes("MZ")));
  TRun r = Run({"verify", "f.exe"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("same file"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("device name"), std::string::npos) << r.out;
}

TEST_F(SfxkitCli, ExtractFollowsTheStubsNameRulesAndStaysInsideTheFolder) {
  testsupport::TLayoutBuilder b;
  b.Metadata("", 0, "", "");
  b.Entry("sub\\one.txt", "1");
  b.Entry("sub/two.txt", "2");
  b.Entry("../escape.txt", "3");  // refused: the entries end here
  b.Entry("after.txt", "4");
  WriteBytes("f.exe", b.Build(testsupport::ToBytes("MZ")));
  TRun r = Run({"extract", "f.exe", "-C", "x"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Tree(At("x")),
            (std::map<std::string, std::string>{{"sub/one.txt", "1"}, {"sub/two.txt", "2"}}));
  EXPECT_FALSE(fs::exists(At("escape.txt")));

  // A link inside the folder that points outside is not written through.
  fs::remove_all(At("x"));
  fs::create_directories(At("x"));
  fs::create_directories(At("outside"));
  fs::create_directory_symlink(At("outside"), At("x/sub"));
  r = Run({"extract", "f.exe", "-C", "x"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(At("outside")));
  fs::remove(At("x/sub"));
  fs::create_symlink(At("outside/target.txt"), At("x/top.txt"));
  testsupport::TLayoutBuilder c;
  c.Metadata("", 0, "", "");
  c.Entry("top.txt", "new");
  WriteBytes("g.exe", c.Build(testsupport::ToBytes("MZ")));
  // Nor is a link in a file's own place: the new file replaces the link itself, as the stub's
  // does on Windows.
  r = Run({"extract", "g.exe", "-C", "x"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_FALSE(fs::exists(At("outside/target.txt")));
  EXPECT_FALSE(fs::is_symlink(At("x/top.txt")));
  EXPECT_EQ(Tree(At("x")), (std::map<std::string, std::string>{{"top.txt", "new"}}));
}

TEST_F(SfxkitCli, ExtractOfCorruptDataFailsLikeTheStub) {
  testsupport::TLayoutBuilder b;
  b.Metadata("", 0, "", "");
  b.Entry("ok.txt", "fine");
  b.EntryPacked("bad.txt", 10, testsupport::ToBytes("not zlib at all"));
  WriteBytes("f.exe", b.Build(testsupport::ToBytes("MZ")));
  TRun r = Run({"extract", "f.exe", "-C", "x"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("data error"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(At("x/ok.txt")), "fine");
  r = Run({"list", "nothing-here.exe"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("nothing-here.exe"), std::string::npos);
}

// ---- What -o names ----------------------------------------------------------------------------

TEST_F(SfxkitCli, OutputIsWrittenThroughLinksDevicesAndFifos) {
  Write("src/a.txt", RandomBytes(300000, 2));
  ASSERT_EQ(Pack({"src", "-o", "reference.exe"}).rc, 0);
  const std::string reference = Slurp(At("reference.exe"));
  // How many entries the folder holds: nothing but what a case made may be left beside.
  const auto count = [&](const char* folder) {
    return std::distance(fs::directory_iterator(At(folder)), fs::directory_iterator());
  };

  // A link, a chain of links, a link to a file that does not exist yet: the file they lead to is
  // replaced or made; the links stay.
  fs::create_directories(At("l/real"));
  Write("l/real/setup.exe", "old");
  fs::create_symlink("real/setup.exe", At("l/link.exe"));
  fs::create_symlink("link.exe", At("l/chain.exe"));
  fs::create_symlink("real/new.exe", At("l/fresh.exe"));
  for (const char* link : {"l/link.exe", "l/chain.exe", "l/fresh.exe"}) {
    SCOPED_TRACE(link);
    TRun r = Pack({"src", "-o", link});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(At(link)));
    EXPECT_EQ(Slurp(At(link)), reference);
  }
  EXPECT_EQ(Slurp(At("l/real/setup.exe")), reference);
  EXPECT_EQ(count("l"), 4);
  EXPECT_EQ(count("l/real"), 2);

  // A character device (a private one: what /dev/null is) takes the bytes and stays a device.
  fs::create_directories(At("dev"));
  if (geteuid() == 0) {
    ASSERT_EQ(mknod(At("dev/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    TRun r = Pack({"src", "-o", "dev/null"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file(At("dev/null")));
    EXPECT_EQ(count("dev"), 1);
  }

  // A FIFO gets the same bytes as a file, with no temporary file beside it.
  fs::create_directories(At("fifo"));
  ASSERT_EQ(mkfifo(At("fifo/out.exe").c_str(), 0644), 0);
  pid_t reader = testsupport::StartInFolder(dir_, "cat fifo/out.exe");
  TRun r = Pack({"src", "-o", "fifo/out.exe"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(At("fifo/out.exe")));
  if (!fs::is_fifo(At("fifo/out.exe"))) kill(reader, SIGKILL);  // it would wait for ever
  testsupport::TFinished read = testsupport::WaitFor(reader, dir_);
  EXPECT_TRUE(read.out == reference) << read.out.size() << " bytes came through";
  EXPECT_EQ(count("fifo"), 1);
}

TEST_F(SfxkitCli, AnOutputThatCannotBeAFileIsRefusedBeforeAnyWork) {
  fs::create_directories(At("folder"));
  fs::create_directory_symlink("folder", At("folder-link"));
  // The sources do not exist: a refusal after any work would be about them, with exit code 1.
  const struct {
    const char* output;
    std::string says;
  } cases[] = {
      {"", "the output name is empty"},
      {"folder", "\"folder\" is a folder"},
      {".", "\".\" is a folder"},
      {"folder-link", "\"folder-link\" is a symbolic link to \"folder\", which is a folder"},
      {"missing/", "ends in a separator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pack", "no-such-source", "-o", c.output, "--stub", "stub.exe"},
          std::vector<std::string>{"sign", "no-such-file.exe", "--cert", "c.pem", "--key", "k.pem",
                                   "-o", c.output}}) {
      TRun r = Run(args);
      EXPECT_EQ(r.rc, 2) << args[0] << ": " << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << args[0] << ": " << r.err;
      EXPECT_EQ(r.err.find("no-such"), std::string::npos) << args[0] << ": " << r.err;
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(At("folder")), fs::directory_iterator()), 0);
}

// ---- Links in the sources ---------------------------------------------------------------------

TEST_F(SfxkitCli, LinksThatLeaveTheSourceFolderAreRefusedUnlessAskedFor) {
  Write("secret.txt", "outside");
  Write("outside/inner.txt", "outside too");
  Write("src/a.txt", "a");
  Write("src/sub/b.txt", "b");
  fs::create_symlink("../secret.txt", At("src/leak.txt"));
  fs::create_symlink("/etc/hostname", At("src/host.txt"));
  fs::create_directory_symlink("../outside", At("src/linked"));
  // Links that stay inside are followed as before.
  fs::create_symlink("a.txt", At("src/same.txt"));
  fs::create_directory_symlink("sub", At("src/also-sub"));
  fs::create_symlink("../src/sub/b.txt", At("src/round-trip.txt"));

  TRun r = Pack({"src", "-o", "o.exe"});
  EXPECT_EQ(r.rc, 1);
  for (const std::string& says :
       {"\"src/leak.txt\": it is a symbolic link to \"" + At("secret.txt").string() + "\"",
        std::string("\"src/host.txt\": it is a symbolic link to \"/etc/hostname\""),
        "\"src/linked\": it is a symbolic link to \"" + At("outside").string() + "\""}) {
    EXPECT_NE(r.err.find(says + ", outside the folder \"src\""), std::string::npos) << says << "\n"
                                                                                    << r.err;
  }
  EXPECT_EQ(r.err.find("same.txt"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("also-sub"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("round-trip"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(At("o.exe")));

  fs::remove(At("src/host.txt"));  // not every system has one
  r = Pack({"src", "-o", "o.exe", "--follow-outside-links"});
  ASSERT_EQ(r.rc, 0) << r.err;
  ASSERT_EQ(Run({"extract", "o.exe", "-C", "x"}).rc, 0);
  EXPECT_EQ(Tree(At("x")), (std::map<std::string, std::string>{{"a.txt", "a"},
                                                               {"also-sub/b.txt", "b"},
                                                               {"leak.txt", "outside"},
                                                               {"linked/inner.txt", "outside too"},
                                                               {"round-trip.txt", "b"},
                                                               {"same.txt", "a"},
                                                               {"sub/b.txt", "b"}}));
}

// ---- --stub -----------------------------------------------------------------------------------

TEST_F(SfxkitCli, TheStubMustBeASmallWindowsGuiExecutableOfItsOwn) {
  const auto withField = [&](size_t offset, uint64_t value) {
    TBytes b = stub_;
    testsupport::PutLe(b, offset, value, 2);
    return b;
  };
  const size_t coff = testsupport::kPeOffset + 4;
  testsupport::TLayoutBuilder payload;
  payload.Metadata("", 0, "", "").Entry("x.txt", "x");
  WriteBytes("stubs/console.exe", withField(testsupport::kOptionalHeaderOffset + 68, 3));
  WriteBytes("stubs/dll.exe", withField(coff + 18, 0x2102));
  WriteBytes("stubs/x64.exe", testsupport::MinimalPeImage(true));
  WriteBytes("stubs/arm.exe", withField(coff, 0x1c0));
  WriteBytes("stubs/dos.exe", testsupport::ToBytes("MZ an MS-DOS program"));
  WriteBytes("stubs/text.exe", testsupport::ToBytes("#!/bin/sh\n"));
  WriteBytes("stubs/setup.exe", payload.Build(stub_));
  fs::create_directories(At("stubs/folder.exe"));
  ASSERT_EQ(mkfifo(At("stubs/fifo.exe").c_str(), 0644), 0);
  {
    // Sparse: 3 GiB that take no room on the disk.
    std::ofstream(At("stubs/huge.exe"), std::ios::binary)
        .write(reinterpret_cast<const char*>(stub_.data()),
               static_cast<std::streamsize>(stub_.size()));
    fs::resize_file(At("stubs/huge.exe"), uint64_t{3} << 30);
  }
  fs::create_symlink("../stub.exe", At("stubs/link.exe"));
  if (geteuid() == 0) {
    ASSERT_EQ(mknod(At("stubs/zero.exe").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
  }
  Write("src/a.txt", "a");

  const struct {
    const char* stub;
    std::string says;  // empty: accepted
  } cases[] = {
      {"stubs/console.exe", "is a console program, not a Windows GUI program"},
      {"stubs/dll.exe", "is a DLL"},
      {"stubs/x64.exe", "is a 64-bit executable"},
      {"stubs/arm.exe", "is not an executable for i386"},
      {"stubs/dos.exe", "has no \"PE\" header"},
      {"stubs/text.exe", "does not begin with \"MZ\""},
      {"stubs/setup.exe", "already carries a payload of its own"},
      {"stubs/folder.exe", "is a folder"},
      {"stubs/fifo.exe", "is a FIFO, not a file"},
      {"stubs/zero.exe", "is a character device"},
      {"stubs/huge.exe", "is 3221225472 bytes, more than the 16 MiB it may have"},
      {"stubs/missing.exe", "cannot read the stub \"stubs/missing.exe\": no such file"},
      {"stubs/link.exe", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stub);
    if (!fs::exists(fs::symlink_status(At(c.stub))) &&
        c.says.find("no such") == std::string::npos) {
      continue;  // the device needs root
    }
    fs::remove(At("o.exe"));
    pid_t pid = testsupport::StartInFolder(dir_, "timeout 30 " SFXKIT_BINARY
                                                 " pack src -o o.exe --quiet --stub " +
                                                     ShellQuote(c.stub));
    testsupport::TFinished r = testsupport::WaitFor(pid, dir_);
    EXPECT_LT(r.maxRssKb, 64 * 1024) << "read whole";
    if (c.says.empty()) {
      EXPECT_EQ(r.rc, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.rc, 1) << r.err;  // a FIFO opened for reading would hang: timeout says 124
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(At("o.exe")));
  }
}

// ---- list --json ------------------------------------------------------------------------------

TEST_F(SfxkitCli, ListJsonStreamsItsEntriesInBoundedMemory) {
  // 300,000 empty entries make an 11 MB file; held in memory, their listing took over 150 MB.
  constexpr int kEntries = 300000;
  testsupport::TLayoutBuilder b;
  b.Metadata("", 0, "", "");
  char name[32];
  for (int i = 0; i < kEntries; ++i) {
    std::snprintf(name, sizeof name, "dir/file-%07d.txt", i);
    b.EntryPacked(name, 0, {});
  }
  WriteBytes("many.exe", b.Build(stub_));
  pid_t pid = testsupport::StartInFolder(dir_, SFXKIT_BINARY " list --json many.exe");
  testsupport::TFinished r = testsupport::WaitFor(pid, dir_);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_LT(r.maxRssKb, 40 * 1024);
  auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["entries"].size(), static_cast<size_t>(kEntries));
  EXPECT_EQ(j["entries"][kEntries - 1]["name"], "dir/file-0299999.txt");
  EXPECT_EQ(j["entries"][kEntries - 1]["packed_size"], 0);
  EXPECT_TRUE(j["entries_end_early"].is_null());
  EXPECT_EQ(j["metadata_offset"], stub_.size());

  // With no entries, and with an early end, the JSON is still whole.
  testsupport::TLayoutBuilder none;
  none.Metadata("", 0, "", "");
  WriteBytes("none.exe", none.Build(stub_));
  j = nlohmann::json::parse(Run({"list", "--json", "none.exe"}).out);
  EXPECT_TRUE(j["entries"].empty());
  testsupport::TLayoutBuilder early;
  early.Metadata("", 0, "", "").Entry("a.txt", "a").Entry("../b.txt", "b");
  WriteBytes("early.exe", early.Build(stub_));
  j = nlohmann::json::parse(Run({"list", "--json", "early.exe"}).out);
  EXPECT_EQ(j["entries"].size(), 1u);
  EXPECT_NE(j["entries_end_early"].get<std::string>().find("climb out"), std::string::npos);
}

// ---- Messages ---------------------------------------------------------------------------------

TEST_F(SfxkitCli, ListSaysWhereTheStubFailsWhenPackedDataRunPastTheEnd) {
  testsupport::TLayoutBuilder b;
  b.Metadata("", 0, "", "").Entry("a.txt", "a");
  b.String("big.bin").Int64(10).Int64(1000000).Raw("only a few packed bytes");
  WriteBytes("f.exe", b.Build(stub_));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "f.exe"}, {"list", "--json", "f.exe"}}) {
    TRun r = Run(args);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("the entry \"big.bin\" at offset"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("announces 1000000 packed bytes, more than the file holds; the stub fails "
                         "there with \"Stream read error\""),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("stops reading"), std::string::npos) << r.err;
  }
  TRun v = Run({"verify", "f.exe"});
  EXPECT_EQ(v.rc, 1);
  EXPECT_NE(v.out.find("the stub stops with the error \"Stream read error\" (the file ends inside "
                       "its packed data)"),
            std::string::npos)
      << v.out;
}

TEST_F(SfxkitCli, BytesATerminalShouldNotGetAreShownAsEscapes) {
  // Malformed UTF-8 of every kind in the texts list shows, and in a name an error message carries.
  const struct {
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"a stray byte", "\xff", "\\xFF"},
      {"an overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"a cut-off sequence", "\xe4\xb8", "\\xE4\\xB8"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"a control character", "\x1b[31m", "\\x1B[31m"},
  };
  const auto isValidUtf8 = [](const std::string& s) {
    try {
      (void)nlohmann::json(s).dump();
      return true;
    } catch (const nlohmann::json::exception&) {
      return false;
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TLayoutBuilder b;
    b.Metadata("app" + c.bytes + ".exe", 1, "My" + c.bytes + "Tool", "C:\\T" + c.bytes);
    b.Entry("d" + c.bytes + "/a.txt", "a");
    WriteBytes("f.exe", b.Build(stub_));
    TRun r = Run({"list", "f.exe"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(isValidUtf8(r.out)) << r.out;
    for (const std::string& shown :
         {"app" + c.shown + ".exe", "My" + c.shown + "Tool", "C:\\T" + c.shown}) {
      EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
    }
    // extract into a plain file: the error names the path the name leads to (or the warning
    // the name the stub refuses).
    Write("plain", "");
    r = Run({"extract", "f.exe", "-C", "plain"});
    EXPECT_TRUE(isValidUtf8(r.err)) << r.err;
    EXPECT_NE(r.err.find("d" + c.shown + "/a.txt"), std::string::npos) << r.err;
  }
}

// ---- Signals ----------------------------------------------------------------------------------

TEST_F(SfxkitCli, NoTemporaryFileSurvivesASignal) {
  Write("src/big.bin", RandomBytes(96 << 20, 8));
  const auto temporaries = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      n += e.path().filename().string().find(".sfxkit-") != std::string::npos;
    }
    return n;
  };
  for (int signal :
       {SIGQUIT, SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGXFSZ, SIGALRM, SIGABRT, SIGSEGV}) {
    SCOPED_TRACE(strsignal(signal));
    pid_t pid = testsupport::StartInFolder(
        dir_, SFXKIT_BINARY " pack src -o o.exe --stub stub.exe --quiet --jobs 1 --level 9");
    for (int waited = 0; temporaries() == 0 && waited < 10000; ++waited) usleep(1000);
    ASSERT_EQ(temporaries(), 1);
    kill(pid, signal);
    testsupport::TFinished r = testsupport::WaitFor(pid, dir_);
    EXPECT_EQ(r.signal, signal) << "exit status " << r.rc;
    EXPECT_EQ(temporaries(), 0);
    EXPECT_FALSE(fs::exists(At("o.exe")));
  }
  // A signal the caller ignores (nohup) stays ignored.
  pid_t pid = testsupport::StartInFolder(
      dir_, "nohup " SFXKIT_BINARY " pack src -o o.exe --stub stub.exe --quiet");
  for (int waited = 0; temporaries() == 0 && waited < 10000; ++waited) usleep(1000);
  kill(pid, SIGHUP);
  testsupport::TFinished r = testsupport::WaitFor(pid, dir_);
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::exists(At("o.exe")));
  EXPECT_EQ(temporaries(), 0);
}

TEST_F(SfxkitCli, ASignalWhileSigningEndsTheToolAndRemovesItsFile) {
  // A stand-in for osslsigncode that writes part of its output and then waits.
  Write("bin/osslsigncode",
        "#!/bin/sh\n"
        "while [ $# -gt 1 ]; do [ \"$1\" = -out ] && out=$2; shift; done\n"
        "echo partial > \"$out\"\n"
        "echo $$ > tool.pid\n"
        "exec sleep 60\n");
  fs::permissions(At("bin/osslsigncode"), fs::perms::owner_all);
  Write("src/a.txt", "a");
  ASSERT_EQ(Pack({"src", "-o", "o.exe"}).rc, 0);
  const std::string before = Slurp(At("o.exe"));
  Write("c.pem", "certificate");
  Write("k.pem", "key");
  pid_t pid = testsupport::StartInFolder(dir_, "env PATH=" + ShellQuote(At("bin").string()) +
                                                   ":\"$PATH\" " SFXKIT_BINARY
                                                   " sign o.exe --cert c.pem --key k.pem");
  for (int waited = 0; Slurp(At("tool.pid")).empty() && waited < 10000; ++waited) usleep(1000);
  const pid_t tool = std::stoi(Slurp(At("tool.pid")));
  kill(pid, SIGTERM);
  testsupport::TFinished r = testsupport::WaitFor(pid, dir_);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_NE(kill(tool, 0), 0) << "the tool still runs";
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".sfxkit-"), std::string::npos) << e.path();
  }
  EXPECT_EQ(Slurp(At("o.exe")), before);
}

}  // namespace
