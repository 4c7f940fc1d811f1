// `sfxkit verify` and `sfxkit extract` against the table of hostile names, layouts and target
// folders that the stub's end-to-end test is held to: all three agree on how far a run gets, how
// it ends, and what the target and the folder beside it hold afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "runtime/exceptions.h"
#include "runtime/utf.h"
#include "sfxkit/archive/archive_extract.h"
#include "sfxkit/archive/archive_verify.h"
#include "sfxkit/file_systems/windows_short_names.h"
#include "sfxkit/file_systems/windows_volume_model.h"
#include "tests/support/hostile_layouts.h"

namespace testsupport {
void PrintTo(const THostileLayout& layout, std::ostream* out) { *out << layout.name; }
}  // namespace testsupport

namespace {

namespace fs = std::filesystem;
using testsupport::TBytes;
using testsupport::THostileEnd;
using testsupport::THostileLayout;
using testsupport::TPlantedKind;
using testsupport::TSwap;
using TTree = std::map<std::string, TBytes>;

// The short name Windows gives a long one in a folder where no other short name is taken: what
// the model gives, and a name the POSIX file system refuses as the stub refuses it.
std::string WindowsShortNameOf(const std::string& longName) {
  return runtime::Utf16ToUtf8(sfxkit::WindowsShortName(
      runtime::Utf8ToUtf16(longName), [](const std::u16string&) { return false; }));
}

TBytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AgreementTest : public ::testing::TestWithParam<THostileLayout> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sfxkit-agree-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    testsupport::TBytes file = testsupport::BuildHostile(
        GetParam(), testsupport::ToBytes("MZ stub"), "C:\\T", WindowsShortNameOf);
    std::ofstream(dir_ / "f.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }
  void TearDown() override {
    if (mounted_) umount((dir_ / "volume").c_str());
    fs::remove_all(dir_);
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  fs::path dir_;
  bool mounted_ = false;
};

TEST_P(AgreementTest, VerifyTellsWhatTheStubDoes) {
  const THostileLayout& layout = GetParam();
  sfxkit::TWindowsVolumeModel::TOptions options;
  options.currentDirectory = sfxkit::kTypicalStartDir;
  options.keepContents = true;
  int64_t planted = 0;
  for (const auto& p : layout.planted) planted += static_cast<int64_t>(p.text.size());
  if (layout.smallVolume) options.freeBytes = (int64_t{1} << 20) - planted;
  sfxkit::TWindowsVolumeModel model(options);
  const auto windowsPath = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  };
  model.AddFile("C:\\outside\\victim.txt", {'o', 'l', 'd'});
  for (const auto& p : layout.planted) {
    const std::string at = "C:\\T\\" + windowsPath(p.name);
    if (p.kind == TPlantedKind::kFile) model.AddFile(at, testsupport::ToBytes(p.text));
    if (p.kind == TPlantedKind::kFileLink) model.AddFileLink(at, "C:\\" + windowsPath(p.text));
    if (p.kind == TPlantedKind::kHardLink) model.AddHardLink(at, "C:\\" + windowsPath(p.text));
    if (p.kind == TPlantedKind::kFolderLink) {
      model.AddDirectoryLink(at, "C:\\" + windowsPath(p.text));
    }
  }
  bool swapped = false;
  sfxkit::TVerifyReport report =
      sfxkit::VerifyArchive(dir_ / "f.exe", model, [&](const std::string& name, int64_t) {
        if (layout.swap == TSwap::kNone || swapped) return;
        swapped = true;
        const std::string folder = "C:\\T\\" + windowsPath(name.substr(0, name.rfind('/')));
        model.Move(folder, folder + ".old");
        if (layout.swap == TSwap::kFolderLink) model.AddDirectoryLink(folder, "C:\\outside");
        if (layout.swap == TSwap::kOutsideMovedIn) model.Move("C:\\outside", folder);
      });

  const std::string problems = Joined(report.problems);
  EXPECT_EQ(report.files, static_cast<size_t>(layout.files)) << problems;
  switch (layout.end) {
    case THostileEnd::kCompleted:
      EXPECT_EQ(report.problems.empty(), !layout.problem) << problems;
      break;
    case THostileEnd::kCreateError: {
      std::string path =
          "C:\\T\\" + testsupport::HostileNames(layout, WindowsShortNameOf)[layout.files];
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
    case THostileEnd::kWriteError:
      EXPECT_NE(problems.find("the stub stops with the error \"Stream write error\""),
                std::string::npos)
          << problems;
      break;
  }
  if (layout.shortcutsRefused) {
    EXPECT_NE(problems.find("so the stub makes no shortcut and logs a warning"), std::string::npos)
        << problems;
  }
  // What the target and the folder beside it hold.
  TTree target, outside;
  for (const auto& f : model.Files()) {
    for (auto [prefix, tree] : {std::pair{"C:\\T\\", &target}, {"C:\\outside\\", &outside}}) {
      if (f.path.rfind(prefix, 0) != 0) continue;
      std::string relative = f.path.substr(std::string(prefix).size());
      std::replace(relative.begin(), relative.end(), '\\', '/');
      (*tree)[relative] = f.bytes;
    }
  }
  if (layout.swap != TSwap::kOutsideMovedIn) {
    EXPECT_EQ(outside, (TTree{{"victim.txt", testsupport::ToBytes("old")}}));
  }
  if (!layout.after.empty()) EXPECT_EQ(target, testsupport::HostileAfter(layout));
}

TEST_P(AgreementTest, ExtractDoesWhatTheStubDoes) {
  const THostileLayout& layout = GetParam();
  fs::path base = dir_;
  if (layout.smallVolume) {
    base = dir_ / "volume";
    fs::create_directories(base);
    if (mount("sfxkit-small", base.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "no volume of 1 MiB here (mounting one takes root)";
    }
    mounted_ = true;
  }
  const fs::path target = base / "x";
  const fs::path outside = base / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim.txt") << "old";
  for (const auto& p : layout.planted) {
    const fs::path at = target / p.name;
    fs::create_directories(at.parent_path());
    if (p.kind == TPlantedKind::kFile) std::ofstream(at, std::ios::binary) << p.text;
    if (p.kind == TPlantedKind::kFileLink)
      fs::create_symlink(fs::relative(base / p.text, at.parent_path()), at);
    if (p.kind == TPlantedKind::kHardLink) fs::create_hard_link(base / p.text, at);
    if (p.kind == TPlantedKind::kFolderLink) {
      fs::create_directory_symlink(fs::relative(base / p.text, at.parent_path()), at);
    }
  }
  int written = 0;
  std::string failure;
  try {
    sfxkit::TExtractResult result =
        sfxkit::ExtractArchive(dir_ / "f.exe", target, [&](const std::string& name) {
          if (written++ > 0 || layout.swap == TSwap::kNone) return;
          const fs::path folder = target / name.substr(0, name.rfind('/'));
          fs::rename(folder, folder.string() + ".old");
          if (layout.swap == TSwap::kFolderLink) {
            fs::create_directory_symlink(fs::relative(outside, folder.parent_path()), folder);
          }
          if (layout.swap == TSwap::kOutsideMovedIn) fs::rename(outside, folder);
        });
    EXPECT_EQ(result.files, static_cast<size_t>(written));
  } catch (const runtime::Exception& e) {
    failure = e.ClassName();
  }
  EXPECT_EQ(written, layout.files);
  const char* expected = layout.end == THostileEnd::kCreateError  ? "EFCreateError"
                         : layout.end == THostileEnd::kDataError  ? "Edecompressionerror"
                         : layout.end == THostileEnd::kWriteError ? "EWriteError"
                                                                  : "";
  EXPECT_EQ(failure, expected);
  // Nothing beside the folder it was given and the one beside it; nothing changed there.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(base)) beside.push_back(e.path().filename());
  std::sort(beside.begin(), beside.end());
  std::vector<std::string> expectedBeside = {"outside", "x"};
  if (layout.swap == TSwap::kOutsideMovedIn) expectedBeside = {"x"};
  if (base == dir_) expectedBeside.insert(expectedBeside.begin(), "f.exe");
  if (!fs::exists(target)) expectedBeside.pop_back();
  EXPECT_EQ(beside, expectedBeside);
  if (layout.swap != TSwap::kOutsideMovedIn) {
    EXPECT_EQ(ReadBytes(outside / "victim.txt"), testsupport::ToBytes("old"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  }
  if (!layout.after.empty()) {
    TTree tree;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
      if (e.is_symlink() || !e.is_regular_file()) continue;
      tree[fs::relative(e.path(), target).generic_string()] = ReadBytes(e.path());
    }
    EXPECT_EQ(tree, testsupport::HostileAfter(layout));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AgreementTest, ::testing::ValuesIn(testsupport::HostileLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
