#include "runtime/file_stream.h"

#include <gtest/gtest.h>

#include "runtime/exceptions.h"
#include "runtime/os_error.h"
#include "runtime/utf.h"
#include "tests/runtime/temp_folder.h"

namespace {

using runtime::TFileMode;
using runtime::TFileStream;

template <typename E>
std::string MessageOf(const std::string& path, TFileMode mode) {
  try {
    TFileStream s(path, mode);
  } catch (const E& e) {
    return e.Message();
  }
  return "no exception";
}

TEST(FileStreamTest, CreateWriteSeekReadWithAWidePath) {
  testsupport::TTempFolder dir("fs");
  std::string path = dir / "文件.bin";
  {
    TFileStream s(path, TFileMode::kCreateExclusive);
    s.WriteBuffer("0123456789", 10);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Seek(-4, runtime::TSeekOrigin::kEnd), 6);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "6789");
    // Positions are 64-bit: beyond 4 GiB without writing there.
    EXPECT_EQ(s.Seek(int64_t{5} << 30, runtime::TSeekOrigin::kBeginning), int64_t{5} << 30);
    EXPECT_EQ(s.Read(buf, 1), 0u);
  }
  TFileStream r(path, TFileMode::kOpenRead);
  EXPECT_EQ(r.Size(), 10);
  // Creating anew cuts an existing file to zero length.
  TFileStream(path, TFileMode::kCreate);
  EXPECT_EQ(r.Size(), 0);
}

TEST(FileStreamTest, CreateNewRefusesWhatExistsAndOpenWriteNeitherCreatesNorCuts) {
  testsupport::TTempFolder dir("new");
  std::string path = dir / "file";
  {
    TFileStream s(path, TFileMode::kCreateNew);
    s.WriteBuffer("0123456789", 10);
    EXPECT_TRUE(s.Sync());
    // Deleting it while it is open is allowed and takes effect when it is closed.
    EXPECT_TRUE(DeleteFileW(runtime::ToWide(path).c_str()));
  }
  EXPECT_EQ(GetFileAttributesW(runtime::ToWide(path).c_str()), INVALID_FILE_ATTRIBUTES);
  { TFileStream(path, TFileMode::kCreateNew).WriteBuffer("0123456789", 10); }
  EXPECT_THROW(TFileStream(path, TFileMode::kCreateNew), runtime::EFCreateError);
  { TFileStream(path, TFileMode::kOpenWrite).WriteBuffer("ab", 2); }
  char buf[16] = {};
  TFileStream(path, TFileMode::kOpenRead).ReadBuffer(buf, 10);
  EXPECT_STREQ(buf, "ab23456789");
  EXPECT_THROW(TFileStream(dir / "missing", TFileMode::kOpenWrite), runtime::EFOpenError);
  // A device takes what it is given.
  TFileStream nul("NUL", TFileMode::kOpenWrite);
  nul.WriteBuffer("discarded", 9);
}

TEST(FileStreamTest, AFileHeldInCreateModeIsNotShared) {
  testsupport::TTempFolder dir("share");
  std::string path = dir / "held.txt";
  TFileStream held(path, TFileMode::kCreateExclusive);
  std::string sharing = runtime::SystemErrorText(ERROR_SHARING_VIOLATION);
  ASSERT_FALSE(sharing.empty());
  EXPECT_EQ(MessageOf<runtime::EFOpenError>(path, TFileMode::kOpenRead),
            "Unable to open file \"" + path + "\": " + sharing);
  EXPECT_EQ(MessageOf<runtime::EFCreateError>(path, TFileMode::kCreateExclusive),
            "Unable to create file \"" + path + "\": " + sharing);
}

TEST(FileStreamTest, ReadOnlyOpenLetsOthersReadAndWrite) {
  testsupport::TTempFolder dir("shared");
  std::string path = dir / "exe.bin";
  TFileStream(path, TFileMode::kCreate).WriteBuffer("abc", 3);
  TFileStream reader(path, TFileMode::kOpenRead);
  TFileStream writer(path, TFileMode::kOpenReadWrite);
  writer.WriteBuffer("X", 1);
  char c;
  reader.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'X');
  // Read-only: a write stores nothing, so WriteBuffer fails.
  EXPECT_THROW(reader.WriteBuffer("y", 1), runtime::EWriteError);
}

TEST(FileStreamTest, OpenAndCreateFailuresCarryTheSystemText) {
  testsupport::TTempFolder dir("fail");
  const struct {
    const char* name;
    std::string path;
    TFileMode mode;
    DWORD error;
  } cases[] = {
      {"missing file", dir / "missing.txt", TFileMode::kOpenRead, ERROR_FILE_NOT_FOUND},
      {"missing parent", dir / "no\\such.txt", TFileMode::kCreateExclusive, ERROR_PATH_NOT_FOUND},
      {"a folder", dir.Path(), TFileMode::kCreateExclusive, ERROR_ACCESS_DENIED},
      {"bad name", dir / "a|b.txt", TFileMode::kCreateExclusive, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = runtime::SystemErrorText(c.error);
    EXPECT_FALSE(text.empty());
    if (c.mode == TFileMode::kOpenRead) {
      EXPECT_EQ(MessageOf<runtime::EFOpenError>(c.path, c.mode),
                "Unable to open file \"" + c.path + "\": " + text);
    } else {
      EXPECT_EQ(MessageOf<runtime::EFCreateError>(c.path, c.mode),
                "Unable to create file \"" + c.path + "\": " + text);
    }
  }
}

}  // namespace
