// The in-memory model of a Windows volume against what Win32 and NTFS do (as probed under Wine,
// where the two agree; tests/sfxkit/windows_case_win_test.cpp holds the case table to Wine).
#include "sfxkit/file_systems/windows_volume_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/exceptions.h"

namespace {

using sfxkit::TWindowsVolumeModel;

class WindowsVolumeModelTest : public ::testing::Test {
 protected:
  WindowsVolumeModelTest() : model_(Options()) {}
  static TWindowsVolumeModel::TOptions Options() {
    TWindowsVolumeModel::TOptions options;
    options.currentDirectory = "C:\\Users\\U\\Downloads";
    options.keepContents = true;
    return options;
  }

  // The target folder at path as the run opens it; null and error set when it cannot be had.
  std::unique_ptr<runtime::TFolder> Open(const std::string& path) {
    error_ = 0;
    return model_.OpenTargetFolder(path, error_);
  }
  // Writes text into name in folder and commits it; "" or the EFCreateError's message.
  static std::string Write(runtime::TFolder& folder, const std::string& name,
                           const std::string& text = "x") {
    try {
      std::unique_ptr<runtime::TNewFile> file =
          folder.CreateNewFile(name, name, runtime::TNewFileData::kUnchecked);
      file->Stream().WriteBuffer(text.data(), text.size());
      file->Commit();
    } catch (const runtime::EFCreateError& e) {
      return e.Message();
    }
    return "";
  }
  std::string Content(const std::string& path) {
    auto file = model_.File(path);
    return file ? std::string(file->bytes.begin(), file->bytes.end()) : "(none)";
  }
  static std::string Failure(const std::string& name, uint32_t code) {
    return "Unable to create file \"" + name + "\": " + TWindowsVolumeModel::ErrorText(code);
  }

  TWindowsVolumeModel model_;
  uint32_t error_ = 0;
};

TEST_F(WindowsVolumeModelTest, MakesPathsFullAsWin32Does) {
  const struct {
    const char* path;
    const char* full;  // "" for an invalid name
  } cases[] = {
      {"C:\\a\\b.txt", "C:\\a\\b.txt"},
      {"C:/a//b/./c.txt", "C:\\a\\b\\c.txt"},
      {"C:\\a\\..\\b", "C:\\b"},
      {"C:\\..\\..\\x", "C:\\x"},
      // The last part loses its trailing dots and spaces, a part before a separator one dot.
      {"C:\\dir.\\x.txt. ", "C:\\dir\\x.txt"},
      {"C:\\x\\MyApp ", "C:\\x\\MyApp"},
      {"C:\\x\\MyApp \\a", "C:\\x\\MyApp \\a"},
      {"C:\\x\\MyApp..\\a", "C:\\x\\MyApp.\\a"},
      {"C:\\x\\a. .\\b", "C:\\x\\a. \\b"},
      {"C:\\a\\ \\b", "C:\\a\\ \\b"},
      {"C:\\x\\...\\b", ""},
      {"rel\\x", "C:\\Users\\U\\Downloads\\rel\\x"},
      {"..\\x", "C:\\Users\\U\\x"},
      {"\\root.txt", "C:\\root.txt"},
      {"C:x", "C:\\Users\\U\\Downloads\\x"},
      {"D:x", "D:\\x"},
      {"\\\\server\\share\\f", "\\\\server\\share\\f"},
      // "\\?\" as it is, "/" no separator there; "\\.\" made full like any path.
      {"\\\\?\\C:\\keep.\\as is ", "C:\\keep.\\as is "},
      {"\\\\?\\C:/x/y", ""},
      {"\\\\?\\C:\\a/b", ""},
      {"\\\\?\\C:\\a\\..\\b", ""},
      {"\\\\.\\C:\\x.\\y ", "C:\\x\\y"},
      {"\\\\.\\C:/a/../b", "C:\\b"},
      {"%APPDATA%\\x", "C:\\Users\\U\\Downloads\\%APPDATA%\\x"},
      {"C:\\a?b", ""},
      {"C:\\a<b", ""},
      {"C:\\a\"b", ""},
      {"C:\\a|b", ""},
      {"C:\\a*b", ""},
      {"C:\\a:b", ""},
      {"C:\\tab\there", ""},
      {"1:\\x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto full = model_.FullPath(c.path);
    EXPECT_EQ(full.value_or(""), c.full);
  }
  EXPECT_FALSE(model_.FullPath(std::string("C:\\nul\0x", 8)).has_value());
  EXPECT_FALSE(model_.FullPath("C:\\" + std::string(256, 'n')).has_value());
  EXPECT_TRUE(model_.FullPath("C:\\" + std::string(255, 'n')).has_value());
  // Only a last part names a device, and not in the device namespace.
  for (const char* path : {"C:\\x\\nul.txt", "C:\\x\\COM1", "C:\\x\\con .log", "aux"}) {
    EXPECT_TRUE(model_.NamesDevice(path)) << path;
  }
  for (const char* path : {"C:\\x\\nul\\", "C:\\x\\nul\\b", "\\\\.\\C:\\x\\nul", "C:\\x\\nulx"}) {
    EXPECT_FALSE(model_.NamesDevice(path)) << path;
  }
}

// The target folder as the stub makes and opens it: each missing folder made by a path of its
// own (its last part losing its dots and spaces), then the folder opened by the path with its
// separator (every part a part before a separator).
TEST_F(WindowsVolumeModelTest, TargetFoldersAreMadeAndOpenedAsWin32TakesTheirNames) {
  model_.AddDirectory("\\\\?\\C:\\pre\\Made ");
  const struct {
    const char* target;
    const char* fileLandsAt;  // "" when the folder cannot be had ("path not found")
  } cases[] = {
      {"C:\\x\\MyApp\\", "C:\\x\\MyApp\\f"},
      {"C:\\x\\Dot.\\", "C:\\x\\Dot\\f"},
      {"C:\\x\\Space \\", ""},
      {"C:\\x\\Dots..\\", ""},
      {"C:\\x\\My App \\bin\\", ""},
      {"C:\\pre\\Made \\", "C:\\pre\\Made \\f"},
      {"\\\\?\\C:\\x\\H.\\", "\\\\?\\C:\\x\\H.\\f"},
      {"\\\\?\\C:/x/", ""},
      {"\\\\.\\C:\\x\\dev\\", "C:\\x\\dev\\f"},
      {"C:\\x\\nul\\", ""},
      {"C:\\", "C:\\f"},
      {"rel/", "C:\\Users\\U\\Downloads\\rel\\f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::unique_ptr<runtime::TFolder> folder = Open(c.target);
    if (*c.fileLandsAt == '\0') {
      EXPECT_EQ(folder, nullptr);
      EXPECT_EQ(error_, TWindowsVolumeModel::kPathNotFound);
      continue;
    }
    ASSERT_NE(folder, nullptr) << error_;
    EXPECT_EQ(Write(*folder, "f", c.target), "");
    ASSERT_TRUE(model_.File(c.fileLandsAt));
    EXPECT_EQ(model_.File(c.fileLandsAt)->path, model_.FullPath(c.fileLandsAt));
    EXPECT_EQ(Content(c.fileLandsAt), c.target);
  }
  // A folder no program that is not long-path aware can make: one of 248 characters.
  EXPECT_EQ(Open("C:\\" + std::string(245, 'd') + "\\"), nullptr);
  EXPECT_NE(Open("C:\\" + std::string(244, 'd') + "\\"), nullptr);
}

TEST_F(WindowsVolumeModelTest, NamesIgnoreCaseByTheSystemsTableAndKeepTheirFirstSpelling) {
  auto folder = Open("C:\\T\\");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Write(*folder, "Readme.TXT", "one"), "");
  EXPECT_EQ(Write(*folder, "readme.txt", "two"), "");
  EXPECT_EQ(Write(*folder, "\xC3\x84rger", "a"), "");  // Ä, then ä: one file
  EXPECT_EQ(Write(*folder, "\xC3\xA4rger", "b"), "");
  EXPECT_EQ(Write(*folder, "\xC2\xB5", "micro"), "");  // µ and Μ stay apart
  EXPECT_EQ(Write(*folder, "\xCE\x9C", "mu"), "");
  EXPECT_EQ(Write(*folder, "\xCF\x82", "final sigma"), "");  // ς and Σ stay apart
  EXPECT_EQ(Write(*folder, "\xCE\xA3", "sigma"), "");
  ASSERT_EQ(model_.Files().size(), 6u);
  EXPECT_EQ(model_.Files()[0].path, "C:\\T\\Readme.TXT");
  EXPECT_EQ(Content("C:\\t\\README.txt"), "two");
  EXPECT_EQ(Content("C:\\T\\\xC3\x84RGER"), "b");
  EXPECT_EQ(Content("C:\\T\\\xC2\xB5"), "micro");
  EXPECT_EQ(Content("C:\\T\\\xCF\x82"), "final sigma");
}

TEST_F(WindowsVolumeModelTest, FilesAndFoldersInEachOthersWay) {
  auto folder = Open("C:\\T\\");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Write(*folder, "a"), "");
  EXPECT_EQ(folder->OpenFolder("A", error_), nullptr);
  EXPECT_EQ(error_, TWindowsVolumeModel::kPathNotFound);
  ASSERT_NE(folder->OpenFolder("d", error_), nullptr);
  EXPECT_EQ(Write(*folder, "D"), Failure("D", TWindowsVolumeModel::kAccessDenied));
  EXPECT_EQ(Write(*folder, ""), Failure("", TWindowsVolumeModel::kAccessDenied));
  EXPECT_EQ(Write(*folder, "a?"), Failure("a?", TWindowsVolumeModel::kInvalidName));
  EXPECT_EQ(Write(*folder, std::string(256, 'n')),
            Failure(std::string(256, 'n'), TWindowsVolumeModel::kInvalidName));
  EXPECT_EQ(folder->OpenFolder("a|b", error_), nullptr);
  EXPECT_EQ(error_, TWindowsVolumeModel::kInvalidName);
  // Below an open folder a name is taken as it is: no device there.
  EXPECT_EQ(Write(*folder, "nul"), "");
  EXPECT_TRUE(model_.File("\\\\?\\C:\\T\\nul"));
}

TEST_F(WindowsVolumeModelTest, PathsLongerThanAProgramThatIsNotLongPathAwareMayUse) {
  // "C:\" and a folder of 243 characters: 246 in all, one short of the folder limit.
  auto folder = Open("C:\\" + std::string(243, 'd') + "\\");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->OpenFolder("e", error_), nullptr);  // 248 characters: one over
  EXPECT_EQ(error_, TWindowsVolumeModel::kPathNotFound);
  // Files up to 259 characters, the NUL making MAX_PATH.
  const std::string fits(259 - 247, 'f');
  EXPECT_EQ(Write(*folder, fits), "");
  EXPECT_EQ(Write(*folder, fits + "g"), Failure(fits + "g", TWindowsVolumeModel::kPathNotFound));
  // Counted in UTF-16 units: "😀" is two.
  EXPECT_EQ(Write(*folder, std::string(10, 'f') + "😀"), "");
  EXPECT_EQ(Write(*folder, std::string(11, 'f') + "😀"),
            Failure(std::string(11, 'f') + "😀", TWindowsVolumeModel::kPathNotFound));
  // The "\\?\" form has no such limit.
  auto raw = Open("\\\\?\\C:\\" + std::string(243, 'd') + "\\");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(Write(*raw, fits + "g"), "");
  EXPECT_NE(raw->OpenFolder("e", error_), nullptr);
}

TEST_F(WindowsVolumeModelTest, LinksAreNeverEnteredAndNamesAreReplacedThemselves) {
  model_.AddFile("C:\\Elsewhere\\victim.txt", {'o', 'l', 'd'});
  model_.AddDirectoryLink("C:\\T\\dirlink", "C:\\Elsewhere");
  model_.AddFileLink("C:\\T\\filelink.txt", "C:\\Elsewhere\\victim.txt");
  model_.AddFileLink("C:\\T\\dangling.txt", "C:\\Elsewhere\\new.txt");
  model_.AddHardLink("C:\\T\\hard.txt", "C:\\Elsewhere\\victim.txt");
  // By path, links are followed as Windows follows them.
  EXPECT_TRUE(model_.DirectoryExists("C:\\T\\dirlink"));
  EXPECT_TRUE(model_.FileExists("C:\\T\\filelink.txt"));
  EXPECT_FALSE(model_.FileExists("C:\\T\\dangling.txt"));
  EXPECT_EQ(Content("C:\\T\\hard.txt"), "old");

  auto folder = Open("C:\\T\\");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->OpenFolder("DirLink", error_), nullptr);
  EXPECT_EQ(error_, TWindowsVolumeModel::kCannotAccessFile);
  EXPECT_EQ(folder->OpenFolder("filelink.txt", error_), nullptr);
  EXPECT_EQ(error_, TWindowsVolumeModel::kCannotAccessFile);
  EXPECT_EQ(Write(*folder, "dirlink"), Failure("dirlink", TWindowsVolumeModel::kAccessDenied));
  for (const char* name : {"filelink.txt", "dangling.txt", "hard.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Write(*folder, name, "new"), "");
    EXPECT_EQ(Content(std::string("C:\\T\\") + name), "new");
  }
  EXPECT_EQ(Content("C:\\Elsewhere\\victim.txt"), "old");
  EXPECT_FALSE(model_.File("C:\\Elsewhere\\new.txt"));
  // A target folder through a link is the user's choice.
  auto through = Open("C:\\T\\dirlink\\");
  ASSERT_NE(through, nullptr);
  EXPECT_EQ(Write(*through, "in.txt"), "");
  EXPECT_TRUE(model_.File("C:\\Elsewhere\\in.txt"));
  // A loop of links reaches nothing.
  model_.AddFileLink("C:\\T\\loop1", "C:\\T\\loop2");
  model_.AddFileLink("C:\\T\\loop2", "C:\\T\\loop1");
  EXPECT_FALSE(model_.FileExists("C:\\T\\loop1"));
}

TEST_F(WindowsVolumeModelTest, ShortNamesReachTheirFilesAndAreRefusedAsNewNames) {
  model_.AddFile("C:\\T\\ABCDEFGHIJ.txt", {'1'});
  model_.AddFile("C:\\T\\abcdefXYZ.txt", {'2'});
  model_.AddFile("C:\\T\\short.txt", {'3'});
  model_.AddDirectory("C:\\T\\Program Files");
  EXPECT_EQ(model_.ShortName("C:\\T\\ABCDEFGHIJ.txt"), "ABCDEF~1.TXT");
  EXPECT_EQ(model_.ShortName("C:\\T\\abcdefXYZ.txt"), "ABCDEF~2.TXT");
  EXPECT_EQ(model_.ShortName("C:\\T\\short.txt"), "");
  EXPECT_EQ(model_.ShortName("C:\\T\\Program Files"), "PROGRA~1");
  EXPECT_EQ(Content("C:\\T\\abcdef~2.txt"), "2");
  EXPECT_TRUE(model_.DirectoryExists("C:\\T\\PROGRA~1"));

  auto folder = Open("C:\\T\\");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Write(*folder, "ABCDEF~1.TXT", "alias"),
            Failure("ABCDEF~1.TXT", TWindowsVolumeModel::kInvalidName));
  EXPECT_EQ(folder->OpenFolder("progra~1", error_), nullptr);
  EXPECT_EQ(error_, TWindowsVolumeModel::kInvalidName);
  ASSERT_EQ(model_.AliasRefusals().size(), 2u);
  EXPECT_EQ(model_.AliasRefusals()[0].path, "C:\\T\\ABCDEF~1.TXT");
  EXPECT_EQ(model_.AliasRefusals()[0].longName, "C:\\T\\ABCDEFGHIJ.txt");
  EXPECT_EQ(Content("C:\\T\\ABCDEFGHIJ.txt"), "1");
  // A name of 8.3 form that is nobody's short name is an ordinary name.
  EXPECT_EQ(Write(*folder, "ABCDEF~3.TXT", "own"), "");
  EXPECT_EQ(Content("C:\\T\\ABCDEF~3.TXT"), "own");
}

TEST_F(WindowsVolumeModelTest, OnlyCommittedFilesLandAndAFullDiskCutsWritesShort) {
  TWindowsVolumeModel::TOptions options = Options();
  options.freeBytes = 10;
  TWindowsVolumeModel model(options);
  model.AddFile("C:\\T\\old.txt", {'o', 'l', 'd'});
  uint32_t error = 0;
  auto folder = model.OpenTargetFolder("C:\\T\\", error);
  ASSERT_NE(folder, nullptr);
  {
    auto file = folder->CreateNewFile("old.txt", "old.txt", runtime::TNewFileData::kUnchecked);
    EXPECT_EQ(file->Stream().Write("0123456789abc", 13), 10u);
    EXPECT_EQ(file->Stream().Write("d", 1), 0u);
  }
  EXPECT_EQ(model.Files().size(), 1u);
  EXPECT_EQ(model.File("C:\\T\\old.txt")->bytes, (std::vector<uint8_t>{'o', 'l', 'd'}));
  // The space of a file not committed comes back, and so does that of a file replaced.
  auto file = folder->CreateNewFile("old.txt", "old.txt", runtime::TNewFileData::kUnchecked);
  EXPECT_EQ(file->Stream().Write("0123456789", 10), 10u);
  file->Commit();
  auto next = folder->CreateNewFile("old.txt", "old.txt", runtime::TNewFileData::kUnchecked);
  EXPECT_EQ(next->Stream().Write("0123456789", 10), 3u);
}

TEST_F(WindowsVolumeModelTest, AnOpenFolderStaysWhatItWasWhenItIsMovedAndReplaced) {
  model_.AddDirectory("C:\\Elsewhere");
  auto target = Open("C:\\T\\");
  ASSERT_NE(target, nullptr);
  auto sub = target->OpenFolder("sub", error_);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Write(*sub, "first"), "");
  model_.Move("C:\\T\\sub", "C:\\T\\sub.old");
  model_.AddDirectoryLink("C:\\T\\sub", "C:\\Elsewhere");
  EXPECT_EQ(Write(*sub, "second"), "");
  EXPECT_TRUE(model_.File("C:\\T\\sub.old\\second"));
  EXPECT_FALSE(model_.File("C:\\Elsewhere\\second"));
  EXPECT_EQ(target->OpenFolder("sub", error_), nullptr);
  EXPECT_EQ(error_, TWindowsVolumeModel::kCannotAccessFile);
}

}  // namespace
