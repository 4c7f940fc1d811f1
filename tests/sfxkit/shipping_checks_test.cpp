// The checks sfxkit pack makes before shipping, and --dry-run, as a user meets them on the
// command line: warnings that let the pack go on, refusals that stop it before anything is
// written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sfxkit/pack/shipping_checks.h"
#include "tests/sfxkit/command_runner.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;
using testsupport::ShellQuote;
using testsupport::Slurp;
using testsupport::TRun;

namespace {

class ShippingChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sfxkit-shipping-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const testsupport::TBytes stub = testsupport::MinimalPeImage();
    Write("stub.exe", std::string(stub.begin(), stub.end()));
    Write("src/app.exe", "MZ program");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path At(const std::string& rel) const { return dir_ / rel; }
  void Write(const std::string& rel, const std::string& content) {
    fs::create_directories(At(rel).parent_path());
    std::ofstream(At(rel), std::ios::binary) << content;
  }
  TRun Run(const std::vector<std::string>& args) {
    std::string cmd = SFXKIT_BINARY;
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    return testsupport::RunInFolder(dir_, cmd);
  }
  TRun Pack(std::vector<std::string> args) {
    args.insert(args.begin(), {"pack", "src", "-o", "o.exe", "--stub", "stub.exe", "--quiet"});
    return Run(args);
  }

  fs::path dir_;
};

TEST(ProtectedFolder, IsFoundAsWindowsResolvesThePath) {
  const struct {
    const char* target;
    const char* folder;  // "" for none
  } cases[] = {
      {"C:\\Program Files\\MyTool", "C:\\Program Files"},
      {"c:/program files (x86)/MyTool", "C:\\Program Files (x86)"},
      {"C:\\Windows\\Temp\\x", "C:\\Windows"},
      {"C:\\\\Program Files.\\x", "C:\\Program Files"},  // one dot goes before a separator
      {"C:\\Program Files. \\x", ""},                    // and no space: another folder
      {"C:\\Users\\..\\Program Files\\x", "C:\\Program Files"},
      {"C:\\Program Files", "C:\\Program Files"},
      {"D:\\", "D:\\"},
      {"e:", "E:\\"},
      {"C:\\.\\", "C:\\"},
      {"C:\\Program Files\\..\\Users\\me", ""},
      {"C:\\Program Filesx\\y", ""},
      {"C:\\Users\\me\\MyTool", ""},
      {"D:\\Program Files\\MyTool", ""},
      {"MyTool", ""},
      {"\\\\server\\share\\x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sfxkit::ProtectedFolderOf(c.target), c.folder) << c.target;
  }
}

TEST_F(ShippingChecks, ATargetANormalUserCannotWriteWarnsUnlessAdminIsAsked) {
  TRun r = Pack({"--target-dir", "C:\\Program Files\\MyTool"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err,
            "sfxkit: warning: the target folder \"C:\\Program Files\\MyTool\" lies below "
            "\"C:\\Program Files\", where a normal user cannot write: without --require-admin "
            "the stub fails with \"Access denied\" on its first file.\n");
  r = Pack({"--target-dir", "D:\\"});
  EXPECT_NE(r.err.find("is the drive root \"D:\\\""), std::string::npos) << r.err;
  // --require-admin needs a real stub; the check itself is what is tested here.
  payload::TMetadata metadata;
  metadata.defaultTargetDir = "C:\\Program Files\\MyTool";
  EXPECT_TRUE(sfxkit::CheckBeforeShipping(metadata, true, {}).warnings.empty());
  EXPECT_EQ(sfxkit::CheckBeforeShipping(metadata, false, {}).warnings.size(), 1u);
  r = Pack({"--target-dir", "C:\\Users\\Public\\MyTool"});
  EXPECT_EQ(r.err, "");
}

// The stub makes a missing folder by a path whose last part it is, and opens it by the target's
// path, where every part stands before a separator: Windows reads a part ending in a dot or a
// space differently in the two.
TEST_F(ShippingChecks, TargetPartsEndingInADotOrASpaceWarnOrAreRefused) {
  const struct {
    const char* target;
    const char* refusal;  // the part named in a refusal, "" for none
    const char* warning;  // the part named in a warning, "" for none
  } cases[] = {
      {"C:\\x\\MyApp", "", ""},
      {"C:\\x\\MyApp.", "", "MyApp."},
      {"C:\\x\\MyApp./bin", "", "MyApp."},
      {"C:\\x\\MyApp ", "MyApp ", ""},
      {"C:\\x\\MyApp..", "MyApp..", ""},
      {"C:\\x\\My App \\bin", "My App ", ""},
      {"C:\\x\\a. \\bin", "a. ", ""},
      {"C:\\x\\nul\\bin", "nul", ""},
      {"C:\\x\\..\\y\\.\\a..b", "", ""},
      {"\\\\?\\C:\\x\\As is. ", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    payload::TMetadata metadata;
    metadata.defaultTargetDir = c.target;
    sfxkit::TShippingFindings findings = sfxkit::CheckBeforeShipping(metadata, true, {});
    ASSERT_EQ(findings.refusals.size(), *c.refusal ? 1u : 0u);
    ASSERT_EQ(findings.warnings.size(), *c.warning ? 1u : 0u);
    if (*c.refusal) {
      EXPECT_NE(findings.refusals[0].find(std::string("a part \"") + c.refusal + "\""),
                std::string::npos)
          << findings.refusals[0];
    }
    if (*c.warning) {
      EXPECT_NE(findings.warnings[0].find(std::string("a part \"") + c.warning + "\""),
                std::string::npos)
          << findings.warnings[0];
    }
  }
  TRun r = Pack({"--target-dir", "D:\\Tools.\\MyApp"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err,
            "sfxkit: warning: the target folder \"D:\\Tools.\\MyApp\" has a part \"Tools.\" ending "
            "in a dot, which Windows drops: the files go into \"Tools\".\n");
}

TEST_F(ShippingChecks, APercentSignInTheTargetWarnsThatNothingIsExpanded) {
  TRun r = Pack({"--target-dir", "%LOCALAPPDATA%\\MyTool"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err,
            "sfxkit: warning: the target folder \"%LOCALAPPDATA%\\MyTool\" holds \"%\", which the "
            "stub takes literally: it expands no environment variables.\n");
}

TEST_F(ShippingChecks, PathsThatReachMaxPathAreRefusedBeforeWriting) {
  // Below "C:\T\" (5 characters) a name of 254 makes a path of 259, the longest Windows takes.
  const std::string part(120, 'a');
  const std::string fits = part + "/" + part + "/" + std::string(12, 'f');  // 254 characters
  const std::string reaches = fits + "x";
  const struct {
    const char* name;
    std::string file;
    int rc;
    std::string says;
  } cases[] = {
      {"a path of 259 characters", fits, 0, ""},
      {"a path of 260 characters", reaches, 1,
       "its path \"C:\\T\\" + part + "\\" + part + "\\" + std::string(12, 'f') +
           "x\" is 260 characters long"},
      // The folder of "C:\T\" + 120 + "\" + 123 is 248 characters; the path is only 251.
      {"a folder of 248 characters", part + "/" + std::string(122, 'b') + "/c", 1,
       "its folder \"C:\\T\\" + part + "\\" + std::string(122, 'b') + "\" is 248 characters long"},
      {"a folder of 247 characters", part + "/" + std::string(121, 'b') + "/c", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(At("src"));
    Write("src/" + c.file, "x");
    fs::remove(At("o.exe"));
    TRun r = Pack({"--target-dir", "C:\\T"});
    EXPECT_EQ(r.rc, c.rc) << r.err;
    if (c.rc != 0) {
      EXPECT_NE(r.err.find("cannot pack \"" + c.file + "\": below the target folder "),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(At("o.exe")));
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_F(ShippingChecks, WithoutATargetLongNamesWarnAndImpossibleOnesAreRefused) {
  const std::string part(100, 'n');
  Write("src/" + part + "/" + part, "x");                  // 201 characters
  Write("src/" + part + "/" + std::string(99, 'm'), "x");  // 200: no warning
  TRun r = Pack({});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "sfxkit: warning: the name \"" + part + "/" + part +
                       "\" is 201 characters long: below a chosen folder of 58 characters or "
                       "more its path reaches 260, which the stub, not being long-path aware, "
                       "cannot write.\n");
  // Below the shortest folder, "C:\", a name of 257 characters reaches 260.
  Write("src/" + std::string(200, 'q') + "/" + std::string(56, 'q'), "x");
  r = Pack({});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("its name is 257 characters long, so its path reaches 260 characters "
                       "below any folder"),
            std::string::npos)
      << r.err;
}

TEST_F(ShippingChecks, DryRunPrintsWhatListWouldAndWritesNothing) {
  Write("src/数据/说明.txt", std::string(5000, 'z'));
  Write("src/empty", "");
  const std::vector<std::string> options = {"--target-dir", "C:\\Demo",    "--run",
                                            "app.exe",      "--run-after", "--desktop-shortcut"};
  std::vector<std::string> dry = options;
  dry.push_back("--dry-run");
  TRun r = Pack(dry);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_FALSE(fs::exists(At("o.exe")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

  ASSERT_EQ(Pack(options).rc, 0);
  TRun listed = Run({"list", "o.exe"});
  ASSERT_EQ(listed.rc, 0) << listed.err;
  EXPECT_EQ(r.out, listed.out + "dry run: o.exe would be " +
                       std::to_string(fs::file_size(At("o.exe"))) +
                       " bytes; nothing was written\n");
  EXPECT_NE(r.out.find("数据/说明.txt"), std::string::npos) << r.out;

  // Its checks are those of a real pack.
  fs::remove(At("o.exe"));
  r = Pack({"--run", "missing.exe", "--dry-run"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "");
}

TEST_F(ShippingChecks, TheManualPageSaysWhatHelpSaysAndTheExitCodes) {
  TRun page = Run({"--manual-page"});
  ASSERT_EQ(page.rc, 0) << page.err;
  EXPECT_EQ(page.out.rfind(".TH sfxkit 1", 0), 0u);
  for (const char* command : {"pack", "list", "verify", "extract", "sign"}) {
    SCOPED_TRACE(command);
    TRun help = Run({command, "--help"});
    ASSERT_EQ(help.rc, 0);
    EXPECT_NE(page.out.find(".SS " + std::string(command)), std::string::npos);
    // Every long option of --help, with the man page's escaped hyphens.
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      size_t at = line.find("--");
      if (line.rfind("  -", 0) != 0 || at == std::string::npos) continue;
      std::string option = line.substr(at, line.find_first_of(" ,", at) - at);
      std::string escaped;
      for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.out.find(escaped), std::string::npos) << option;
    }
  }
  const size_t exit = page.out.find(".SH EXIT STATUS\n");
  ASSERT_NE(exit, std::string::npos);
  EXPECT_NE(page.out.find("0 done; 1 failed, refused", exit), std::string::npos);
  EXPECT_NE(page.out.find("2 a usage error", exit), std::string::npos);
  // man renders it without a warning.
  std::ofstream(At("sfxkit.1")) << page.out;
  TRun rendered = testsupport::RunInFolder(dir_, "MANWIDTH=100 man --warnings -l sfxkit.1");
  EXPECT_EQ(rendered.rc, 0);
  EXPECT_EQ(rendered.err, "");
  EXPECT_NE(rendered.out.find("EXIT STATUS"), std::string::npos) << rendered.out;
  // A synopsis a command, as its --help has it, and the sections a reader looks for.
  for (const char* command : {"pack", "list", "verify", "extract", "sign"}) {
    const std::string usage = Run({command, "--help"}).out;
    const size_t at = usage.find("Usage: ");
    ASSERT_NE(at, std::string::npos) << usage;
    const std::string synopsis = usage.substr(at + 7, usage.find('\n', at) - at - 7);
    const size_t section = rendered.out.find("\nSYNOPSIS\n");
    EXPECT_NE(rendered.out.find("       " + synopsis + "\n", section), std::string::npos)
        << synopsis << "\n"
        << rendered.out;
  }
  size_t last = 0;
  for (const char* section : {"\nSYNOPSIS\n", "\nOPTIONS\n", "\nEXIT STATUS\n", "\nFILES\n",
                              "\nEXAMPLES\n", "\nSEE ALSO\n"}) {
    const size_t at = rendered.out.find(section);
    EXPECT_NE(at, std::string::npos) << section;
    EXPECT_GT(at, last) << section << " out of order";
    last = at;
  }
  EXPECT_NE(rendered.out.find("       sfxkit pack examples/files -o setup.exe"), std::string::npos)
      << rendered.out;
}

}  // namespace
