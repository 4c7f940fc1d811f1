// The in-memory model of a Windows volume against what Win32 and NTFS do.
#include "sfxkit/file_systems/windows_volume_model.h"

#include <gtest/gtest.h>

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

  // Creates path and writes text into it; returns "" or the EFCreateError's message.
  std::string Create(const std::string& path, const std::string& text = "x") {
    try {
      model_.CreateFileStream(path)->WriteBuffer(text.data(), text.size());
    } catch (const runtime::EFCreateError& e) {
      return e.Message();
    }
    return "";
  }
  std::string Content(const std::string& path) {
    auto file = model_.File(path);
    return file ? std::string(file->bytes.begin(), file->bytes.end()) : "(none)";
  }
  static std::string Failure(const std::string& path, uint32_t code) {
    return "Unable to create file \"" + path + "\": " + TWindowsVolumeModel::ErrorText(code);
  }

  TWindowsVolumeModel model_;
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
      {"C:\\dir.\\x.txt. ", "C:\\dir\\x.txt"},
      {"C:\\a\\ \\b", "C:\\a\\b"},
      {"rel\\x", "C:\\Users\\U\\Downloads\\rel\\x"},
      {"..\\x", "C:\\Users\\U\\x"},
      {"\\root.txt", "C:\\root.txt"},
      {"C:x", "C:\\Users\\U\\Downloads\\x"},
      {"D:x", "D:\\x"},
      {"\\\\server\\share\\f", "\\\\server\\share\\f"},
      {"\\\\?\\C:\\keep.\\as is ", "C:\\keep.\\as is "},
      {"%APPDATA%\\x", "C:\\Users\\U\\Downloads\\%APPDATA%\\x"},
      {"C:\\a?b", ""},
      {"C:\\a<b", ""},
      {"C:\\a\"b", ""},
      {"C:\\a|b", ""},
      {"C:\\a*b", ""},
      {"C:\\a:b", ""},
      {"C:\\tab\there", ""},
      {"\\\\?\\C:\\a\\..\\b", ""},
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
}

TEST_F(WindowsVolumeModelTest, NamesIgnoreCaseAndTrailingDotsAndKeepTheirFirstSpelling) {
  EXPECT_EQ(Create("C:\\T\\Readme.TXT", "one"), Failure("C:\\T\\Readme.TXT", 3));
  model_.ForceDirectories("C:\\T\\Sub\\");
  EXPECT_TRUE(model_.DirectoryExists("c:\\t\\SUB"));
  EXPECT_EQ(Create("C:\\T\\Readme.TXT", "one"), "");
  EXPECT_EQ(Create("c:\\t\\readme.txt.", "two"), "");
  EXPECT_EQ(Create("C:/T/README.TXT ", "three"), "");
  ASSERT_EQ(model_.Files().size(), 1u);
  EXPECT_EQ(model_.Files()[0].path, "C:\\T\\Readme.TXT");
  EXPECT_EQ(Content("C:\\t\\readme.txt"), "three");
  EXPECT_EQ(Create("C:\\T\\ÄRGER.txt", "a"), "");
  EXPECT_EQ(Create("C:\\T\\ärger.TXT", "b"), "");
  EXPECT_EQ(Content("C:\\T\\Ärger.txt"), "b");
  EXPECT_EQ(model_.Files().size(), 2u);
}

TEST_F(WindowsVolumeModelTest, DevicesTakeTheWritesAndNoFileComesOfThem) {
  model_.ForceDirectories("C:\\T");
  for (const char* path : {"C:\\T\\nul.txt", "C:\\T\\AUX", "C:\\T\\com1.txt", "C:\\T\\lpt9",
                           "C:\\T\\con .log", "C:\\nowhere\\NUL"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Create(path, "data"), "");
    EXPECT_FALSE(model_.FileExists(path));
  }
  EXPECT_TRUE(model_.Files().empty());
  EXPECT_EQ(model_.OpenedDevices().size(), 6u);
  // A device name is no folder.
  model_.ForceDirectories("C:\\T\\nul\\x");
  EXPECT_EQ(Create("C:\\T\\nul\\x\\f.txt"), Failure("C:\\T\\nul\\x\\f.txt", 3));
}

TEST_F(WindowsVolumeModelTest, FilesAndFoldersInEachOthersWay) {
  model_.ForceDirectories("C:\\T");
  EXPECT_EQ(Create("C:\\T\\a"), "");
  model_.ForceDirectories("C:\\T\\a\\");  // fails silently
  EXPECT_FALSE(model_.DirectoryExists("C:\\T\\a"));
  EXPECT_EQ(Create("C:\\T\\a\\b"), Failure("C:\\T\\a\\b", 3));
  EXPECT_EQ(Create("C:\\T\\A\\b"), Failure("C:\\T\\A\\b", 3));
  model_.ForceDirectories("C:\\T\\d\\e");
  EXPECT_EQ(Create("C:\\T\\D"), Failure("C:\\T\\D", 5));
  EXPECT_EQ(Create("C:\\T\\d\\"), Failure("C:\\T\\d\\", 5));
  EXPECT_EQ(Create("C:\\T\\new\\"), Failure("C:\\T\\new\\", 123));
  EXPECT_EQ(Create("C:\\"), Failure("C:\\", 5));
  EXPECT_EQ(Create("C:\\T\\a?"), Failure("C:\\T\\a?", 123));
}

TEST_F(WindowsVolumeModelTest, PathsLongerThanAProgramThatIsNotLongPathAwareMayUse) {
  // "C:\" and a folder of 243 characters: 246 in all, one short of the folder limit.
  const std::string dir = "C:\\" + std::string(243, 'd');
  model_.ForceDirectories(dir);
  EXPECT_TRUE(model_.DirectoryExists(dir));
  model_.ForceDirectories(dir + "\\e");  // 248 characters: one over
  EXPECT_FALSE(model_.DirectoryExists(dir + "\\e"));
  // Files up to 259 characters, the NUL making MAX_PATH.
  const std::string fits = dir + "\\" + std::string(259 - dir.size() - 1, 'f');
  ASSERT_EQ(fits.size(), 259u);
  EXPECT_EQ(Create(fits), "");
  EXPECT_EQ(Create(fits + "g"), Failure(fits + "g", 3));
  // Counted in UTF-16 units: "数" is one, "😀" two.
  const std::string wide = "C:\\" + std::string(200, 'w') + "\\";
  model_.ForceDirectories(wide);
  std::string name;
  while (wide.size() + name.size() / 4 * 2 < 258) name += "😀";  // 258 units so far
  EXPECT_EQ(Create(wide + name + "x"), "");
  EXPECT_EQ(Create(wide + name + "xy"), Failure(wide + name + "xy", 3));
  // The "\\?\" form has no such limit.
  EXPECT_EQ(Create("\\\\?\\" + fits + "g"), "");
}

TEST_F(WindowsVolumeModelTest, ReparsePointsAreFollowedUnlessAskedAbout) {
  model_.AddDirectory("C:\\Elsewhere");
  model_.AddFile("C:\\Elsewhere\\victim.txt", {'o', 'l', 'd'});
  model_.AddDirectoryLink("C:\\T\\dirlink", "C:\\Elsewhere");
  model_.AddFileLink("C:\\T\\filelink.txt", "C:\\Elsewhere\\victim.txt");
  model_.AddFileLink("C:\\T\\dangling.txt", "C:\\Elsewhere\\new.txt");
  EXPECT_TRUE(model_.IsReparsePoint("C:\\T\\dirlink"));
  EXPECT_TRUE(model_.IsReparsePoint("c:\\t\\DIRLINK\\"));
  EXPECT_TRUE(model_.IsReparsePoint("C:\\T\\filelink.txt"));
  EXPECT_FALSE(model_.IsReparsePoint("C:\\T"));
  EXPECT_FALSE(model_.IsReparsePoint("C:\\T\\dirlink\\victim.txt"));
  EXPECT_TRUE(model_.DirectoryExists("C:\\T\\dirlink"));
  EXPECT_TRUE(model_.FileExists("C:\\T\\filelink.txt"));
  EXPECT_FALSE(model_.FileExists("C:\\T\\dangling.txt"));

  // Whoever does not ask is taken elsewhere, as on Windows.
  EXPECT_EQ(Create("C:\\T\\dirlink\\x.txt", "through"), "");
  EXPECT_EQ(Content("C:\\Elsewhere\\x.txt"), "through");
  EXPECT_EQ(Create("C:\\T\\filelink.txt", "new"), "");
  EXPECT_EQ(Content("C:\\Elsewhere\\victim.txt"), "new");
  EXPECT_EQ(Create("C:\\T\\dangling.txt", "made"), "");
  EXPECT_EQ(Content("C:\\Elsewhere\\new.txt"), "made");
  // A loop of links ends in an error rather than a hang.
  model_.AddFileLink("C:\\T\\loop1", "C:\\T\\loop2");
  model_.AddFileLink("C:\\T\\loop2", "C:\\T\\loop1");
  EXPECT_EQ(Create("C:\\T\\loop1"), Failure("C:\\T\\loop1", 1921));
  EXPECT_EQ(model_.ReparsePointRefusal("C:\\T\\dirlink\\x").Message(),
            Failure("C:\\T\\dirlink\\x", 1920));
}

}  // namespace
