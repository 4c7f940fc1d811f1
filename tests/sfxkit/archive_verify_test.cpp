// `sfxkit verify` on the steps after the entries and on where a run stands: the sentences it says
// about shortcuts and the launch, their order after the entries' own problems, and the target
// folder it reports, also when the run fails.
#include "sfxkit/archive/archive_verify.h"
#include "sfxkit/file_systems/windows_shell_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/layout_builder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TLayoutBuilder;
using TLines = std::vector<std::string>;

class ArchiveVerifyTest : public ::testing::Test {
 protected:
  ArchiveVerifyTest()
      : dir_(fs::temp_directory_path() / ("sfxkit-verify-" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
  }
  ~ArchiveVerifyTest() override { fs::remove_all(dir_); }

  sfxkit::TVerifyReport Verify(const TLayoutBuilder& b) {
    testsupport::TBytes file = b.Build(testsupport::ToBytes("MZ stub"));
    std::ofstream(dir_ / "f.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return sfxkit::VerifyArchive(dir_ / "f.exe");
  }

  fs::path dir_;
};

const char* const kNameRefused =
    "the shortcut name \"Group\\Tool\" holds a folder separator, which would reach out of the "
    "shortcut folder, so the stub makes no shortcut and logs a warning.";
const std::string kRunTargetRefused =
    "the program to run \"..\\app.exe\" is a name the stub refuses (it would land outside the "
    "target folder or is no plain file name), so the stub ";
const char* const kLinkToMissing =
    "the shortcuts point to \"missing.exe\", which is not among the extracted files.";
const char* const kLaunchMissing =
    "the program to run \"missing.exe\" is not among the extracted files, so the stub only logs a "
    "warning and starts nothing.";

TEST_F(ArchiveVerifyTest, ShellStepsSayEachProblemOnceInTheOrderOfTheSteps) {
  const struct {
    const char* name;
    const char* runTarget;
    int32_t options;
    const char* shortcutName;
    TLines problems;
  } cases[] = {
      {"all made", "bin/app.exe", 7, "", {}},
      {"all made, named", "bin\\app.exe", 3, "My Tool", {}},
      {"no run target", "", 7, "Group\\Tool", {}},
      {"name refused, launch fine", "bin/app.exe", 7, "Group\\Tool", {kNameRefused}},
      {"a device name",
       "bin/app.exe",
       3,
       "COM1",
       {"the shortcut name \"COM1\" has a part that Windows takes as a device name, so the stub "
        "makes no shortcut and logs a warning."}},
      {"characters Windows allows in no name",
       "bin/app.exe",
       3,
       "<>|?*\"",
       {"the shortcut name \"<>|?*\"\" holds a character that Windows does not allow in a file "
        "name, so the stub makes no shortcut and logs a warning."}},

      {"name refused before the run target",
       "..\\app.exe",
       7,
       "Group\\Tool",
       {kNameRefused, kRunTargetRefused + "starts nothing."}},
      {"run target refused, said once",
       "..\\app.exe",
       7,
       "",
       {kRunTargetRefused + "makes no shortcut to it."}},
      {"run target refused, launch only",
       "..\\app.exe",
       4,
       "",
       {kRunTargetRefused + "starts nothing."}},
      {"program missing", "missing.exe", 7, "", {kLinkToMissing, kLaunchMissing}},
      {"program missing, one shortcut", "missing.exe", 2, "", {kLinkToMissing}},
      {"a folder is no program",
       "bin",
       5,
       "",
       {"the shortcuts point to \"bin\", which is not "
        "among the extracted files.",
        "the program to run \"bin\" is not among the "
        "extracted files, so the stub only logs a warning "
        "and starts nothing."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLayoutBuilder b;
    b.Metadata(c.runTarget, c.options, c.shortcutName, "C:\\App").Entry("bin/app.exe", "MZ");
    sfxkit::TVerifyReport report = Verify(b);
    EXPECT_EQ(report.problems, c.problems);
    EXPECT_EQ(report.files, 1u);
  }
}

// A link file that would be too long in one special folder only: that folder's shortcut alone is
// refused, as the stub refuses it.
TEST_F(ArchiveVerifyTest, ALinkFileTooLongForOneFolderIsToldForThatFolder) {
  const std::string name(200, 'n');  // 226 characters on the desktop, 272 in the start menu
  TLayoutBuilder b;
  b.Metadata("bin/app.exe", 3, name, "C:\\App").Entry("bin/app.exe", "MZ");
  EXPECT_EQ(Verify(b).problems,
            (TLines{"the shortcut file \"" + std::string(sfxkit::kTypicalProgramsDir) + name +
                    ".lnk\" would be longer than Windows allows the stub (which is not long-path "
                    "aware), so the stub makes no shortcut there and logs a warning."}));
}

// A name that is another entry's short name: the stub's error, and both names.
TEST_F(ArchiveVerifyTest, AShortNameOfAnEarlierEntryIsToldWithBothNames) {
  TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\App").Entry("ABCDEFGHIJ.txt", "1").Entry("abcdef~1.txt", "2");
  sfxkit::TVerifyReport report = Verify(b);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find(
                "the stub stops with the error \"Unable to create file \"C:\\App\\abcdef~1.txt\": "
                "The filename, directory name, or volume label syntax is incorrect.\" (on Windows "
                "\"abcdef~1.txt\" is the short name of \"C:\\App\\ABCDEFGHIJ.txt\", which it would "
                "replace)"),
            std::string::npos)
      << report.problems[0];
  EXPECT_EQ(report.files, 1u);
}

// The entries' end is told where the entry loop stopped: after what an entry said, before the
// steps that follow the entries.
TEST_F(ArchiveVerifyTest, EntriesEndComesBetweenTheEntriesAndTheShellSteps) {
  const size_t kStubSize = 7;
  TLayoutBuilder b;
  b.Metadata("missing.exe", 4, "", "C:\\App");
  const size_t firstAt = b.PayloadSize();
  b.Entry("a\xff.txt", "1");
  const size_t refusedAt = b.PayloadSize();
  b.Entry("../out.txt", "2").Entry("after.txt", "3");
  sfxkit::TVerifyReport report = Verify(b);
  EXPECT_EQ(report.problems,
            (TLines{"the entry \"a\\xFF.txt\" at offset " + std::to_string(kStubSize + firstAt) +
                        ": its name is not valid UTF-8, so the file is created with U+FFFD in "
                        "place of the bad bytes.",
                    "the entry at offset " + std::to_string(kStubSize + refusedAt) +
                        ": its name \"../out.txt\" has a part \"..\", which would climb out of "
                        "the target folder; the stub stops reading there and ignores the " +
                        std::to_string(b.PayloadSize() - refusedAt) + " bytes up to the trailer.",
                    kLaunchMissing}));
}

TEST_F(ArchiveVerifyTest, TargetFolderIsReportedAsTheRunSettledIt) {
  const struct {
    const char* name;
    const char* preset;
    bool corrupt;  // the run fails at its entry
    const char* targetDir;
    const char* fullPath;
    bool chosen;
  } cases[] = {
      {"preset", "D:\\Apps", false, "D:\\Apps\\", "D:\\Apps", false},
      {"relative", "Apps/", false, "Apps/", "C:\\Users\\User\\Downloads\\Apps", false},
      {"chosen", "", false, "C:\\Users\\User\\Documents\\", "C:\\Users\\User\\Documents", true},
      {"run that fails", "D:\\Apps", true, "D:\\Apps\\", "D:\\Apps", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLayoutBuilder b;
    b.Metadata("", 0, "", c.preset);
    if (c.corrupt) {
      b.EntryPacked("a.txt", 5, testsupport::ToBytes("not zlib"));
    } else {
      b.Entry("a.txt", "1");
    }
    sfxkit::TVerifyReport report = Verify(b);
    EXPECT_EQ(report.targetDir, c.targetDir);
    EXPECT_EQ(report.targetFullPath, c.fullPath);
    EXPECT_EQ(report.targetChosen, c.chosen);
    EXPECT_EQ(report.problems.size(), c.corrupt ? 1u : 0u);
  }
}

}  // namespace
