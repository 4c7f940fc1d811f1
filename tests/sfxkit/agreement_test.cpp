// `sfxkit verify` and `sfxkit extract` against the table of hostile names and layouts that the
// stub's end-to-end test is held to: all three agree on how far a run gets and how it ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "runtime/exceptions.h"
#include "sfxkit/archive/archive_extract.h"
#include "sfxkit/archive/archive_verify.h"
#include "sfxkit/file_systems/windows_volume_model.h"
#include "tests/support/hostile_layouts.h"

namespace testsupport {
void PrintTo(const THostileLayout& layout, std::ostream* out) { *out << layout.name; }
}  // namespace testsupport

namespace {

namespace fs = std::filesystem;
using testsupport::THostileEnd;
using testsupport::THostileLayout;

class AgreementTest : public ::testing::TestWithParam<THostileLayout> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sfxkit-agree-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    testsupport::TBytes file =
        testsupport::BuildHostile(GetParam(), testsupport::ToBytes("MZ stub"), "C:\\T");
    std::ofstream(dir_ / "f.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  fs::path dir_;
};

TEST_P(AgreementTest, VerifyTellsWhatTheStubDoes) {
  const THostileLayout& layout = GetParam();
  sfxkit::TVerifyReport report = sfxkit::VerifyArchive(dir_ / "f.exe");
  const std::string problems = Joined(report.problems);
  EXPECT_EQ(report.files, static_cast<size_t>(layout.files)) << problems;
  switch (layout.end) {
    case THostileEnd::kCompleted:
      EXPECT_EQ(report.problems.empty(), !layout.problem) << problems;
      break;
    case THostileEnd::kCreateError: {
      std::string path = "C:\\T\\" + layout.entries[layout.files].name;
      std::replace(path.begin(), path.end(), '/', '\\');
      EXPECT_NE(problems.find("the stub stops with the error \"Unable to create file \"" + path +
                              "\": " + sfxkit::TWindowsVolumeModel::ErrorText(layout.windowsError)),
                std::string::npos)
          << problems;
      break;
    }
    case THostileEnd::kDataError:
      EXPECT_NE(problems.find("the stub stops with the error \"data error\""), std::string::npos)
          << problems;
      break;
  }
}

TEST_P(AgreementTest, ExtractDoesWhatTheStubDoes) {
  const THostileLayout& layout = GetParam();
  int written = 0;
  std::string failure;
  try {
    sfxkit::TExtractResult result =
        sfxkit::ExtractArchive(dir_ / "f.exe", dir_ / "x", [&](const std::string&) { ++written; });
    EXPECT_EQ(result.files, static_cast<size_t>(written));
  } catch (const runtime::Exception& e) {
    failure = e.ClassName();
  }
  EXPECT_EQ(written, layout.files);
  const char* expected = layout.end == THostileEnd::kCreateError ? "EFCreateError"
                         : layout.end == THostileEnd::kDataError ? "Edecompressionerror"
                                                                 : "";
  EXPECT_EQ(failure, expected);
  // Nothing beside the folder it was given.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir_)) beside.push_back(e.path().filename());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"f.exe", "x"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, AgreementTest, ::testing::ValuesIn(testsupport::HostileLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
