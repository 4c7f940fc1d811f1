#include "runtime/executable_path.h"
#include "runtime/file_system.h"

#include <gtest/gtest.h>

#include "runtime/file_stream.h"
#include "runtime/path.h"
#include "tests/runtime/temp_folder.h"

namespace {

TEST(FileSystemTest, ForceDirectoriesMakesEveryMissingParent) {
  testsupport::TTempFolder dir("fsys");
  std::string deep = dir / "一\\二/三\\";
  EXPECT_FALSE(runtime::SystemFileSystem().DirectoryExists(dir / "一"));
  runtime::SystemFileSystem().ForceDirectories(deep);
  EXPECT_TRUE(runtime::SystemFileSystem().DirectoryExists(dir / "一\\二\\三"));
  // Again, over existing folders: no harm.
  runtime::SystemFileSystem().ForceDirectories(deep);
  EXPECT_TRUE(runtime::SystemFileSystem().DirectoryExists(deep));
}

TEST(FileSystemTest, ForceDirectoriesFailsSilentlyUnderAFile) {
  testsupport::TTempFolder dir("fsys-file");
  runtime::TFileStream(dir / "f", runtime::TFileMode::kCreate);
  runtime::SystemFileSystem().ForceDirectories(dir / "f\\sub\\");
  EXPECT_FALSE(runtime::SystemFileSystem().DirectoryExists(dir / "f\\sub"));
}

TEST(FileSystemTest, FileAndDirectoryExist) {
  testsupport::TTempFolder dir("exists");
  std::string file = dir / "程序.exe";
  runtime::TFileStream(file, runtime::TFileMode::kCreate);
  const struct {
    std::string path;
    bool file, directory;
  } cases[] = {
      {file, true, false},
      {dir.Path(), false, true},
      {dir.Path() + "\\", false, true},
      {dir / "missing", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(runtime::SystemFileSystem().FileExists(c.path), c.file);
    EXPECT_EQ(runtime::SystemFileSystem().DirectoryExists(c.path), c.directory);
  }
}

TEST(FileSystemTest, ExecutablePathIsThisProgram) {
  std::string path = runtime::ExecutablePath();
  EXPECT_TRUE(runtime::SystemFileSystem().FileExists(path)) << path;
  EXPECT_EQ(runtime::ExtractFileName(path), "runtime_win_test.exe");
}

}  // namespace
