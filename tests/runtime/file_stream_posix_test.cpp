#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/exceptions.h"
#include "runtime/file_stream.h"

namespace {

using runtime::TFileMode;
using runtime::TFileStream;

// The lowest descriptor that is free, which the system gives the next file opened.
int LowestFreeDescriptor() {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd;
}

class FileStreamPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sfxcore-fs-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string dir_;
};

TEST_F(FileStreamPosixTest, CreateWriteSeekReadAndCutOnCreate) {
  std::string path = dir_ + "/文件.bin";
  {
    TFileStream s(path, TFileMode::kCreate);
    s.WriteBuffer("0123456789", 10);
    EXPECT_EQ(s.Seek(-4, runtime::TSeekOrigin::kEnd), 6);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "6789");
    EXPECT_EQ(s.Seek(int64_t{5} << 30, runtime::TSeekOrigin::kBeginning), int64_t{5} << 30);
  }
  TFileStream r(path, TFileMode::kOpenRead);
  EXPECT_EQ(r.Size(), 10);
  TFileStream(path, TFileMode::kCreateExclusive);
  EXPECT_EQ(r.Size(), 0);
  EXPECT_THROW(r.WriteBuffer("x", 1), runtime::EWriteError);
}

TEST_F(FileStreamPosixTest, FailuresCarryTheSystemText) {
  const struct {
    const char* name;
    std::string path;
    TFileMode mode;
    int error;
    std::string verb;
  } cases[] = {
      {"missing file", dir_ + "/missing", TFileMode::kOpenRead, ENOENT, "open"},
      {"a directory", dir_, TFileMode::kOpenRead, EISDIR, "open"},
      {"missing parent", dir_ + "/no/such", TFileMode::kCreate, ENOENT, "create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = "Unable to " + c.verb + " file \"" + c.path + "\": " + strerror(c.error);
    const int freeBefore = LowestFreeDescriptor();
    try {
      TFileStream s(c.path, c.mode);
      ADD_FAILURE() << "no exception";
    } catch (const runtime::EFOpenError& e) {
      EXPECT_EQ(c.verb, "open");
      EXPECT_EQ(e.Message(), expected);
    } catch (const runtime::EFCreateError& e) {
      EXPECT_EQ(c.verb, "create");
      EXPECT_EQ(e.Message(), expected);
    }
    EXPECT_EQ(LowestFreeDescriptor(), freeBefore) << "the failed open left a descriptor open";
  }
}

TEST_F(FileStreamPosixTest, CreateNewRefusesWhatExistsAndOpenWriteNeitherCreatesNorCuts) {
  const std::string file = dir_ + "/file", link = dir_ + "/link", target = dir_ + "/target";
  { TFileStream(file, TFileMode::kCreateNew).WriteBuffer("0123456789", 10); }
  ASSERT_EQ(symlink("target", link.c_str()), 0);  // dangling: O_EXCL must not follow it
  for (const std::string& path : {file, link}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(TFileStream(path, TFileMode::kCreateNew), runtime::EFCreateError);
  }
  EXPECT_NE(access(target.c_str(), F_OK), 0);

  { TFileStream(file, TFileMode::kOpenWrite).WriteBuffer("ab", 2); }
  char buf[16] = {};
  TFileStream(file, TFileMode::kOpenRead).ReadBuffer(buf, 10);
  EXPECT_STREQ(buf, "ab23456789");
  EXPECT_THROW(TFileStream(dir_ + "/missing", TFileMode::kOpenWrite), runtime::EFOpenError);
  TFileStream synced(file, TFileMode::kOpenReadWrite);
  EXPECT_TRUE(synced.Sync());
}

TEST_F(FileStreamPosixTest, OpeningAFifoForReadingDoesNotWaitForAWriter) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  TFileStream s(fifo, TFileMode::kOpenRead);  // would block for ever without a writer
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0u);
}

}  // namespace
