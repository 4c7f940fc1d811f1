// The sfxkit command as a user runs it: exit codes, messages, and the files it writes and reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "../support/layout_builder.h"
#include "tests/sfxkit/command_runner.h"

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
    Write("stub.exe", "MZ a stand-in stub");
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

  fs::path dir_;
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
  EXPECT_EQ(r.rc, 1) << "the output's folder does not exist yet";
  fs::create_directories(At("out"));
  r = Pack({"src", "-o", "out/setup.exe", "--run", "bin/app.exe", "--run-after",
            "--desktop-shortcut", "--target-dir", "C:\\Demo"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(fs::status(At("out/setup.exe")).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(Slurp(At("out/setup.exe")).substr(0, 18), "MZ a stand-in stub");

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

TEST_F(SfxkitCli, UnreadableAndBrokenSourcesAreRefused) {
  Write("src/ok.txt", "x");
  fs::create_symlink(At("nowhere"), At("src/dangling"));
  TRun r = Pack({"src", "-o", "o.exe"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("dangling"), std::string::npos) << r.err;
  fs::remove(At("src/dangling"));
  if (geteuid() != 0) {  // root reads everything
    Write("src/secret.txt", "s");
    fs::permissions(At("src/secret.txt"), fs::perms::none);
    r = Pack({"src", "-o", "o.exe"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("secret.txt"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(At("o.exe")));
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
      {"pack", "src", "-o", "o.exe", "--level", "10"},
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
  EXPECT_EQ(Run({"--help"}).rc, 0);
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

TEST_F(SfxkitCli, PackingIntoTheSourceFolderLeavesTheOutputOut) {
  Write("src/a.txt", "x");
  ASSERT_EQ(Pack({"src", "-o", "src/setup.exe"}).rc, 0);
  ASSERT_EQ(Pack({"src", "-o", "src/setup.exe"}).rc, 0);  // the old output is not packed
  TRun r = Run({"list", "--json", "src/setup.exe"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["entries"].size(), 1u);
  // Named as a source of its own, the output would be lost.
  r = Pack({"src/a.txt", "-o", "src/a.txt"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(Slurp(At("src/a.txt")), "x");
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

TEST_F(SfxkitCli, VerifyFindsEveryKindOfDamage) {
  Write("src/a.txt", RandomBytes(5000, 5));
  Write("src/b.txt", "second");
  ASSERT_EQ(Pack({"src", "-o", "good.exe"}).rc, 0);
  const std::string good = Slurp(At("good.exe"));
  const size_t stub = 18;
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
  // Nor is a link in a file's own place, which the stub would write through on Windows.
  r = Run({"extract", "g.exe", "-C", "x"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("top.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(At("outside/target.txt")));
  EXPECT_TRUE(fs::is_symlink(At("x/top.txt")));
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

}  // namespace
