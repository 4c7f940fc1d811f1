#include "runtime/inflate_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "runtime/exceptions.h"
#include "tests/runtime/chunked_stream.h"
#include "tests/support/layout_builder.h"

namespace {

using testsupport::TBytes;

TBytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  TBytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Inflates everything the stream gives, asking for `ask` bytes at a time.
TBytes InflateAll(runtime::TInflateStream& s, size_t ask) {
  TBytes out, piece(ask);
  for (size_t n; (n = s.Read(piece.data(), ask)) > 0;)
    out.insert(out.end(), piece.begin(), piece.begin() + n);
  return out;
}

std::string ErrorOf(const TBytes& packed) {
  runtime::TMemoryStream source(packed);
  try {
    runtime::TInflateStream s(source, static_cast<int64_t>(packed.size()));
    InflateAll(s, 4096);
  } catch (const runtime::Edecompressionerror& e) {
    return e.Message();
  }
  return "no error";
}

template <typename Call>
std::string MessageOf(Call call) {
  try {
    call();
  } catch (const runtime::Edecompressionerror& e) {
    return e.Message();
  }
  return "no error";
}

class InflateChunkTest : public ::testing::TestWithParam<size_t> {};

TEST_P(InflateChunkTest, GivesTheDataWhateverTheSourceChunkSize) {
  TBytes data = RandomBytes(3 * 16384 + 123, 1);
  data.insert(data.end(), 40000, 'z');  // a compressible part as well
  TBytes packed = testsupport::ZlibCompress(data);
  testsupport::TChunkedStream source(packed, GetParam());
  runtime::TInflateStream s(source, static_cast<int64_t>(packed.size()));
  EXPECT_EQ(InflateAll(s, 16384), data);
  EXPECT_TRUE(s.Ended());
  EXPECT_LE(source.LargestRequest(), runtime::TInflateStream::kInputBufferSize);
}

INSTANTIATE_TEST_SUITE_P(Chunks, InflateChunkTest,
                         ::testing::Values(1, 7, 16383, 16384, 16385, 1 << 20));

TEST(InflateStreamTest, ReadsNoFurtherThanItsLimit) {
  TBytes data = RandomBytes(50000, 2);
  TBytes packed = testsupport::ZlibCompress(data);
  TBytes file = testsupport::ToBytes("head");
  file.insert(file.end(), packed.begin(), packed.end());
  file.insert(file.end(), 70000, 0xEE);  // what follows must stay unread
  runtime::TMemoryStream source(file);
  source.SetPosition(4);
  runtime::TInflateStream s(source, static_cast<int64_t>(packed.size()));
  EXPECT_EQ(InflateAll(s, 1000), data);
  EXPECT_LE(source.Position(), static_cast<int64_t>(4 + packed.size()));
}

TEST(InflateStreamTest, ShortReadOnlyAtTheEnd) {
  TBytes data = RandomBytes(20000, 3);
  TBytes packed = testsupport::ZlibCompress(data);
  testsupport::TChunkedStream source(packed, 7);
  runtime::TInflateStream s(source, static_cast<int64_t>(packed.size()));
  TBytes buf(16384);
  EXPECT_EQ(s.Read(buf.data(), buf.size()), 16384u);
  EXPECT_EQ(s.Read(buf.data(), buf.size()), 20000u - 16384u);
  EXPECT_EQ(s.Read(buf.data(), buf.size()), 0u);
}

TEST(InflateStreamTest, ZlibErrorTexts) {
  TBytes good = testsupport::ZlibCompress(RandomBytes(5000, 4));
  TBytes badHeader = good;
  badHeader[0] = 0x00;
  TBytes badCheck = good;
  badCheck.back() ^= 0x01;
  TBytes cut(good.begin(), good.end() - 10);
  TBytes raw(good.begin() + 2, good.end());  // raw deflate has no zlib header

  // A stream that asks for a preset dictionary.
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 6), Z_OK);
  const char dict[] = "dictionary words";
  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict), sizeof dict);
  TBytes withDict(256);
  const char text[] = "dictionary words in the text";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
  z.avail_in = sizeof text;
  z.next_out = withDict.data();
  z.avail_out = static_cast<uInt>(withDict.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  withDict.resize(z.total_out);
  deflateEnd(&z);

  const struct {
    const char* name;
    TBytes packed;
    const char* error;
  } cases[] = {
      {"good", good, "no error"},
      {"bad header", badHeader, "data error"},
      {"raw deflate", raw, "data error"},
      {"wrong Adler-32", badCheck, "data error"},
      {"cut short", cut, "buffer error"},
      {"empty", {}, "buffer error"},
      {"preset dictionary", withDict, "need dictionary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.packed), c.error);
  }
}

TEST(InflateStreamTest, RequireEndChecksTheRestAndRefusesMoreData) {
  TBytes data = RandomBytes(30000, 5);
  TBytes packed = testsupport::ZlibCompress(data);
  TBytes buf(data.size());
  {
    // All of the data read: the end and its check value are all that is left.
    runtime::TMemoryStream source(packed);
    runtime::TInflateStream s(source, static_cast<int64_t>(packed.size()));
    ASSERT_EQ(s.Read(buf.data(), buf.size()), data.size());
    EXPECT_NO_THROW(s.RequireEnd());
    EXPECT_TRUE(s.Ended());
  }
  {
    TBytes damaged = packed;
    damaged.back() ^= 0x80;
    runtime::TMemoryStream source(damaged);
    runtime::TInflateStream s(source, static_cast<int64_t>(damaged.size()));
    ASSERT_EQ(s.Read(buf.data(), buf.size()), data.size());
    EXPECT_EQ(MessageOf([&] { s.RequireEnd(); }), "data error");
  }
  {
    // 64 MiB of zeros packed into some 64 KB, of which only 100 bytes are wanted: the first
    // extra byte fails the stream, long before the rest would have been inflated.
    TBytes zeros(size_t{64} << 20, 0);
    TBytes bomb = testsupport::ZlibCompress(zeros, 9);
    ASSERT_GT(bomb.size(), 3 * runtime::TInflateStream::kInputBufferSize);
    runtime::TMemoryStream source(bomb);
    runtime::TInflateStream s(source, static_cast<int64_t>(bomb.size()));
    ASSERT_EQ(s.Read(buf.data(), 100), 100u);
    EXPECT_EQ(MessageOf([&] { s.RequireEnd(); }), "data error");
    EXPECT_LE(source.Position(), static_cast<int64_t>(runtime::TInflateStream::kInputBufferSize));
  }
}

TEST(InflateStreamTest, BytesInflatedBeforeAFaultAreGivenFirst) {
  TBytes packed = testsupport::ZlibCompress("abcdef");
  packed.back() ^= 0x01;
  runtime::TMemoryStream source(packed);
  runtime::TInflateStream s(source, static_cast<int64_t>(packed.size()));
  char buf[16];
  ASSERT_EQ(s.Read(buf, sizeof buf), 6u);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  EXPECT_THROW(s.Read(buf, sizeof buf), runtime::Edecompressionerror);
}

TEST(InflateStreamTest, NoLimitGivesNoInput) {
  TBytes packed = testsupport::ZlibCompress("abc");
  runtime::TMemoryStream source(packed);
  runtime::TInflateStream s(source, 0);
  char c;
  EXPECT_THROW(s.Read(&c, 1), runtime::Edecompressionerror);
  EXPECT_EQ(source.Position(), 0);
}

// Each stream starts clean whatever the one before it left behind: unread input, a broken
// state, a window full of other data.
TEST(InflateStreamTest, AStreamInheritsNothingFromTheOneBefore) {
  TBytes first = RandomBytes(40000, 3);
  TBytes packedFirst = testsupport::ZlibCompress(first);
  TBytes damaged = testsupport::ZlibCompress("abcdef");
  damaged[2] ^= 0xFF;
  TBytes second = RandomBytes(100, 4);
  second.insert(second.end(), 5000, 'q');  // back references into its own window only
  TBytes packedSecond = testsupport::ZlibCompress(second);
  {
    // Abandoned half-way, with input still buffered.
    runtime::TMemoryStream source(packedFirst);
    runtime::TInflateStream s(source, static_cast<int64_t>(packedFirst.size()));
    char buf[100];
    ASSERT_EQ(s.Read(buf, sizeof buf), sizeof buf);
  }
  EXPECT_EQ(ErrorOf(damaged), "data error");
  for (int round = 0; round < 2; ++round) {
    runtime::TMemoryStream source(packedSecond);
    runtime::TInflateStream s(source, static_cast<int64_t>(packedSecond.size()));
    EXPECT_EQ(InflateAll(s, 16384), second);
    EXPECT_TRUE(s.Ended());
  }
}

}  // namespace
