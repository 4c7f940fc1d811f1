// The POSIX file system as `sfxkit extract` runs the extraction over it.
#include "sfxkit/file_systems/posix_file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/exceptions.h"

namespace {

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sfxcore-pfs-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    root_ = dir_ + "/out";
    ASSERT_EQ(mkdir(root_.c_str(), 0777), 0);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Create(runtime::TFileSystem& fs, const std::string& path, const std::string& text) {
    try {
      fs.CreateFileStream(path)->WriteBuffer(text.data(), text.size());
    } catch (const runtime::EFCreateError& e) {
      return e.Message();
    }
    return "";
  }

  std::string dir_;
  std::string root_;
};

TEST_F(PosixFileSystemTest, BelowItsFolderLetterCaseIsIgnoredAsOnWindows) {
  Put(root_ + "/A", "file");
  sfxkit::TPosixFileSystem fs(root_);
  fs.ForceDirectories(root_ + "\\Sub\\Deep\\");
  EXPECT_TRUE(fs.DirectoryExists(root_ + "\\sub\\DEEP"));
  EXPECT_EQ(Create(fs, root_ + "\\SUB\\deep\\Readme.txt", "one"), "");
  EXPECT_EQ(Create(fs, root_ + "/sub/deep/README.TXT", "two"), "");
  EXPECT_EQ(Get(root_ + "/Sub/Deep/Readme.txt"), "two");
  EXPECT_FALSE(fs.FileExists(root_ + "/Sub/Deep/README.TXT.x"));
  EXPECT_EQ(fs.Resolve(root_ + "\\sub\\deep\\readme.TXT"), root_ + "/Sub/Deep/Readme.txt");
  // A file where a folder must go fails, whatever its case.
  fs.ForceDirectories(root_ + "\\a\\");
  std::string failure = Create(fs, root_ + "\\a\\b", "x");
  EXPECT_NE(failure.find("Unable to create file \"" + root_ + "/A/b\""), std::string::npos)
      << failure;
  // The folder itself and its parents keep their case: they are the user's.
  sfxkit::TPosixFileSystem other(root_);
  EXPECT_EQ(other.Resolve(dir_ + "/OUT/x"), dir_ + "/OUT/x");
}

TEST_F(PosixFileSystemTest, LinksAreReportedAndNeverWrittenThrough) {
  sfxkit::TPosixFileSystem fs(root_);
  ASSERT_EQ(mkdir((dir_ + "/elsewhere").c_str(), 0777), 0);
  Put(dir_ + "/elsewhere/victim.txt", "old");
  ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), (root_ + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/elsewhere/victim.txt").c_str(), (root_ + "/file.txt").c_str()), 0);
  EXPECT_TRUE(fs.IsReparsePoint(root_ + "\\DirLink"));
  EXPECT_TRUE(fs.IsReparsePoint(root_ + "\\dirlink\\"));
  EXPECT_TRUE(fs.IsReparsePoint(root_ + "\\FILE.TXT"));
  EXPECT_FALSE(fs.IsReparsePoint(root_));
  EXPECT_TRUE(fs.DirectoryExists(root_ + "\\dirlink"));
  // Even unasked, creating a file does not go through a link in its place.
  std::string failure = Create(fs, root_ + "\\file.txt", "new");
  EXPECT_NE(failure.find("symbolic links"), std::string::npos) << failure;
  EXPECT_EQ(Get(dir_ + "/elsewhere/victim.txt"), "old");
  EXPECT_EQ(fs.ReparsePointRefusal(root_ + "\\dirlink\\x").Message(),
            "Unable to create file \"" + root_ + "/dirlink/x\": Too many levels of symbolic links");
}

TEST_F(PosixFileSystemTest, APathWithANulIsNeverCutShort) {
  sfxkit::TPosixFileSystem fs(root_);
  Put(root_ + "/x.txt", "kept");
  const std::string withNul = root_ + std::string("/x.txt\0y", 8);
  EXPECT_FALSE(fs.FileExists(withNul));
  EXPECT_FALSE(fs.IsReparsePoint(withNul));
  EXPECT_NE(Create(fs, withNul, "lost").find("Invalid argument"), std::string::npos);
  EXPECT_EQ(Get(root_ + "/x.txt"), "kept");
  fs.ForceDirectories(root_ + std::string("/d\0e", 4));
  EXPECT_FALSE(fs.DirectoryExists(root_ + "/d"));
}

}  // namespace
