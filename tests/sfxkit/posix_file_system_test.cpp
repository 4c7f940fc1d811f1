// The POSIX file system as `sfxkit extract` runs the extraction over it: the stub's Windows
// results on a file system that knows neither letter case, nor short names, nor Windows' rules.
#include "sfxkit/file_systems/posix_file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/exceptions.h"

namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sfxcore-pfs-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    root_ = dir_ + "/out";
    ASSERT_EQ(mkdir(root_.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir_ + "/elsewhere").c_str(), 0777), 0);
    Put(dir_ + "/elsewhere/victim.txt", "old");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::unique_ptr<runtime::TFolder> Target() {
    uint32_t error = 0;
    auto folder = fs_.OpenTargetFolder(root_ + "\\", error);
    EXPECT_NE(folder, nullptr) << error;
    return folder;
  }
  // Writes text into name in folder and commits it; "" or the EFCreateError's message.
  static std::string Write(runtime::TFolder& folder, const std::string& name,
                           const std::string& text) {
    try {
      std::unique_ptr<runtime::TNewFile> file = folder.CreateNewFile(name, name);
      file->Stream().WriteBuffer(text.data(), text.size());
      file->Commit();
    } catch (const runtime::EFCreateError& e) {
      return e.Message();
    }
    return "";
  }
  // The names in a folder, sorted.
  static std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  sfxkit::TPosixFileSystem fs_;
  std::string dir_;
  std::string root_;
  uint32_t error_ = 0;
};

TEST_F(PosixFileSystemTest, BelowTheTargetLetterCaseIsIgnoredByWindowsTable) {
  Put(root_ + "/A", "file");
  auto target = Target();
  ASSERT_NE(target, nullptr);
  auto sub = target->OpenFolder("Sub", error_);
  ASSERT_NE(sub, nullptr);
  EXPECT_NE(target->OpenFolder("SUB", error_), nullptr);
  EXPECT_EQ(Write(*sub, "Readme.txt", "one"), "");
  EXPECT_EQ(Write(*sub, "README.TXT", "two"), "");
  EXPECT_EQ(Write(*sub, "\xC2\xB5", "micro"), "");  // µ and Μ stay apart, as on Windows
  EXPECT_EQ(Write(*sub, "\xCE\x9C", "mu"), "");
  EXPECT_EQ(Names(root_ + "/Sub"),
            (std::vector<std::string>{"Readme.txt", "\xC2\xB5", "\xCE\x9C"}));
  EXPECT_EQ(Get(root_ + "/Sub/Readme.txt"), "two");
  // A file where a folder must go fails, whatever its case.
  EXPECT_EQ(target->OpenFolder("a", error_), nullptr);
  EXPECT_EQ(error_, static_cast<uint32_t>(ENOTDIR));
}

TEST_F(PosixFileSystemTest, LinksAreNeverEnteredAndNamesAreReplacedThemselves) {
  ASSERT_EQ(symlink("../elsewhere", (root_ + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere/victim.txt", (root_ + "/file.txt").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere/new.txt", (root_ + "/dangling.txt").c_str()), 0);
  ASSERT_EQ(link((dir_ + "/elsewhere/victim.txt").c_str(), (root_ + "/hard.txt").c_str()), 0);
  auto target = Target();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->OpenFolder("DirLink", error_), nullptr);
  EXPECT_EQ(error_, static_cast<uint32_t>(ELOOP));
  EXPECT_NE(Write(*target, "dirlink", "x").find("Is a directory"), std::string::npos);
  for (const char* name : {"FILE.TXT", "dangling.txt", "hard.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Write(*target, name, "new"), "");
  }
  EXPECT_EQ(Get(root_ + "/file.txt"), "new");
  EXPECT_EQ(Get(root_ + "/hard.txt"), "new");
  EXPECT_FALSE(fs::is_symlink(root_ + "/file.txt"));
  EXPECT_EQ(Get(dir_ + "/elsewhere/victim.txt"), "old");
  EXPECT_EQ(Names(dir_ + "/elsewhere"), std::vector<std::string>{"victim.txt"});
}

TEST_F(PosixFileSystemTest, NamesAreHeldToWindowsRules) {
  Put(root_ + "/ABCDEFGHIJ.txt", "long");
  auto target = Target();
  ASSERT_NE(target, nullptr);
  for (const char* name : {"a?b", "a<b", "a|b", "a\"b", "a*b", "ABCDEF~1.TXT", "abcd~auf.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(Write(*target, name, "x").find("Invalid argument"), std::string::npos);
    EXPECT_EQ(target->OpenFolder(name, error_), nullptr);
    EXPECT_EQ(error_, static_cast<uint32_t>(EINVAL));
  }
  EXPECT_NE(Write(*target, std::string(256, 'n'), "x").find("File name too long"),
            std::string::npos);
  // Bytes that are no UTF-8 become U+FFFD, as the stub's UTF-16 makes them.
  EXPECT_EQ(Write(*target, "a\xFF.txt", "bad"), "");
  EXPECT_EQ(Get(root_ + "/a\xEF\xBF\xBD.txt"), "bad");
  // A name of 8.3 form that may be nobody's short name is an ordinary one.
  EXPECT_EQ(Write(*target, "XYZ~1.TXT", "own"), "");
  EXPECT_EQ(Names(root_),
            (std::vector<std::string>{"ABCDEFGHIJ.txt", "XYZ~1.TXT", "a\xEF\xBF\xBD.txt"}));
  EXPECT_EQ(Get(root_ + "/ABCDEFGHIJ.txt"), "long");
}

TEST_F(PosixFileSystemTest, AFileNotCommittedLeavesNothingAndTheOldFileAsItWas) {
  Put(root_ + "/keep.txt", "old");
  auto target = Target();
  ASSERT_NE(target, nullptr);
  {
    auto file = target->CreateNewFile("keep.txt", "keep.txt");
    file->Stream().WriteBuffer("new!", 4);
    auto other = target->CreateNewFile("fresh.txt", "fresh.txt");
    other->Stream().WriteBuffer("x", 1);
  }
  EXPECT_EQ(Names(root_), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(Get(root_ + "/keep.txt"), "old");
}

// As on Windows, a file nobody may write is not replaced: the commit fails and leaves it as it was.
TEST_F(PosixFileSystemTest, AReadOnlyFileIsNotReplaced) {
  Put(root_ + "/ro.txt", "old");
  ASSERT_EQ(chmod((root_ + "/ro.txt").c_str(), 0444), 0);
  auto target = Target();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(Write(*target, "ro.txt", "new"), "Unable to create file \"ro.txt\": Permission denied");
  EXPECT_EQ(Names(root_), std::vector<std::string>{"ro.txt"});
  EXPECT_EQ(Get(root_ + "/ro.txt"), "old");
}

TEST_F(PosixFileSystemTest, AnOpenFolderStaysWhatItWasWhenItIsSwapped) {
  auto target = Target();
  ASSERT_NE(target, nullptr);
  auto sub = target->OpenFolder("sub", error_);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(rename((root_ + "/sub").c_str(), (root_ + "/sub.old").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere", (root_ + "/sub").c_str()), 0);
  EXPECT_EQ(Write(*sub, "later.txt", "in"), "");
  EXPECT_EQ(Get(root_ + "/sub.old/later.txt"), "in");
  EXPECT_EQ(Names(dir_ + "/elsewhere"), std::vector<std::string>{"victim.txt"});
}

TEST_F(PosixFileSystemTest, APathWithANulIsNeverCutShort) {
  Put(root_ + "/x.txt", "kept");
  const std::string withNul = root_ + std::string("/x.txt\0y", 8);
  EXPECT_FALSE(fs_.FileExists(withNul));
  EXPECT_EQ(fs_.OpenTargetFolder(root_ + std::string("\0y/", 3), error_), nullptr);
  EXPECT_EQ(error_, static_cast<uint32_t>(EINVAL));
  auto target = Target();
  ASSERT_NE(target, nullptr);
  EXPECT_NE(Write(*target, std::string("x.txt\0y", 7), "lost").find("Invalid argument"),
            std::string::npos);
  EXPECT_EQ(Get(root_ + "/x.txt"), "kept");
  fs_.ForceDirectories(root_ + std::string("/d\0e", 4));
  EXPECT_FALSE(fs_.DirectoryExists(root_ + "/d"));
}

}  // namespace
