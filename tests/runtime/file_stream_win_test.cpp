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

// Where the system's file pointer of the handle is; -1 where it has none.
int64_t SystemPosition(HANDLE handle) {
  LARGE_INTEGER zero{}, at{};
  return SetFilePointerEx(handle, zero, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

// The stream knows its position without asking the system; what it reports must be the handle's
// file pointer after every kind of step, failures included.
TEST(FileStreamTest, ThePositionItReportsIsTheHandlesFilePointer) {
  testsupport::TTempFolder dir("pos");
  std::string path = dir / "file.bin";
  TFileStream s(path, TFileMode::kCreate);
  TFileStream reader(path, TFileMode::kOpenRead);
  char buf[16] = {};
  const struct {
    const char* step;
    void (*run)(TFileStream& s, TFileStream& reader, char* buf);
  } steps[] = {
      {"write", [](TFileStream& s, TFileStream&, char*) { s.WriteBuffer("0123456789", 10); }},
      {"seek from the end",
       [](TFileStream& s, TFileStream&, char*) { s.Seek(-4, runtime::TSeekOrigin::kEnd); }},
      {"short read at the end",
       [](TFileStream& s, TFileStream&, char* buf) { EXPECT_EQ(s.Read(buf, 16), 4u); }},
      {"seek to where it is", [](TFileStream& s, TFileStream&, char*) { s.SetPosition(10); }},
      {"seek back from here",
       [](TFileStream& s, TFileStream&, char*) { s.Seek(-7, runtime::TSeekOrigin::kCurrent); }},
      {"seek beyond the end", [](TFileStream& s, TFileStream&, char*) { s.SetPosition(100); }},
      {"read beyond the end",
       [](TFileStream& s, TFileStream&, char* buf) { EXPECT_EQ(s.Read(buf, 4), 0u); }},
      {"refused seek",
       [](TFileStream& s, TFileStream&, char*) { s.Seek(-1000, runtime::TSeekOrigin::kCurrent); }},
      {"read of another's writes",
       [](TFileStream&, TFileStream& reader, char* buf) { reader.ReadBuffer(buf, 3); }},
      {"refused write",
       [](TFileStream&, TFileStream& reader, char*) { EXPECT_EQ(reader.Write("x", 1), 0u); }},
  };
  for (const auto& step : steps) {
    step.run(s, reader, buf);
    EXPECT_EQ(s.Position(), SystemPosition(s.Handle())) << step.step;
    EXPECT_EQ(reader.Position(), SystemPosition(reader.Handle())) << step.step;
  }
  EXPECT_EQ(reader.Position(), 3);

  // A handle taken over may have been moved before; a pipe has no position at all.
  HANDLE raw = CreateFileW(runtime::ToWide(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  LARGE_INTEGER six{};
  six.QuadPart = 6;
  ASSERT_TRUE(SetFilePointerEx(raw, six, nullptr, FILE_BEGIN));
  TFileStream taken(path, runtime::TUniqueFileHandle(raw));
  EXPECT_EQ(taken.Position(), 6);
  taken.ReadBuffer(buf, 2);
  EXPECT_EQ(taken.Position(), 8);
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  runtime::TUniqueFileHandle keepReadEnd(readEnd);
  TFileStream pipe("pipe", runtime::TUniqueFileHandle(writeEnd));
  pipe.WriteBuffer("ab", 2);
  EXPECT_EQ(pipe.Position(), SystemPosition(writeEnd));
  pipe.SetPosition(0);
  EXPECT_EQ(pipe.Position(), SystemPosition(writeEnd));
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
