#include "runtime/memory_stream.h"

#include <gtest/gtest.h>

#include "runtime/exceptions.h"
#include "tests/runtime/chunked_stream.h"

namespace {

using runtime::TSeekOrigin;

TEST(MemoryStreamTest, WriteSeekRead) {
  runtime::TMemoryStream s;
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Seek(-3, TSeekOrigin::kEnd), 2);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "llo");
  EXPECT_EQ(s.Read(buf, sizeof buf), 0u);
  // A negative target is refused and leaves the position.
  EXPECT_EQ(s.Seek(-10, TSeekOrigin::kCurrent), 5);
}

TEST(MemoryStreamTest, WriteBeyondEndFillsGapWithZeros) {
  runtime::TMemoryStream s;
  s.SetPosition(3);
  char buf[4] = {};
  EXPECT_EQ(s.Read(buf, 1), 0u);
  s.WriteBuffer("x", 1);
  EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{0, 0, 0, 'x'}));
}

TEST(MemoryStreamTest, ReadBufferCollectsShortReadsAndFailsAtEnd) {
  testsupport::TChunkedStream s({'a', 'b', 'c', 'd', 'e'}, 2);
  char buf[5];
  s.ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "abcde");
  s.SetPosition(3);
  try {
    s.ReadBuffer(buf, 3);
    FAIL() << "no exception";
  } catch (const runtime::EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

TEST(MemoryStreamTest, WriteBufferOnAFullTargetIsWriteError) {
  testsupport::TLimitedTarget s(4);
  s.WriteBuffer("ab", 2);
  try {
    s.WriteBuffer("cdef", 4);
    FAIL() << "no exception";
  } catch (const runtime::EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
    EXPECT_STREQ(e.ClassName(), "EWriteError");
  }
  EXPECT_EQ(s.Size(), 4);
}

TEST(NullStreamTest, CountsAndDiscards) {
  runtime::TNullStream s;
  s.WriteBuffer("abc", 3);
  s.WriteBuffer("de", 2);
  EXPECT_EQ(s.Written(), 5);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0u);
}

}  // namespace
