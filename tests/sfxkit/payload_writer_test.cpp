// The writer's bytes, decoded here by hand, and the parallel packer's output.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "sfxkit/pack.h"
#include "sfxkit/payload_writer.h"
#include "sfxkit/zlib_pieces.h"

namespace sfxkit {
namespace {

class TMemorySink : public TByteSink {
 public:
  void Write(const void* data, size_t size) override {
    auto p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  void WriteAt(int64_t offset, const void* data, size_t size) override {
    std::memcpy(bytes.data() + offset, data, size);
  }
  int64_t Position() const override { return static_cast<int64_t>(bytes.size()); }
  std::vector<uint8_t> bytes;
};

// Reads little-endian fields from a byte vector, front to back.
struct TCursor {
  const std::vector<uint8_t>& b;
  size_t at;
  int64_t Le(int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
    at += width;
    return width == 4 ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
  }
  std::string Text(size_t n) {
    std::string s(b.begin() + at, b.begin() + at + n);
    at += n;
    return s;
  }
};

TEST(PayloadWriter, BytesMatchTheLayoutDecodedByHand) {
  TMemorySink sink;
  sink.Write("MZstub", 6);
  TPayloadWriter w(sink);
  w.BeginPayload({"bin/app.exe", 5, "", "C:\\Apps"});
  w.BeginEntry("bin/app.exe", 3);
  w.AppendPackedData("ab", 2);
  w.AppendPackedData("cde", 3);
  w.EndEntry();
  w.BeginEntry("e", 0);
  w.EndEntry();
  w.Finish();

  TCursor c{sink.bytes, 6};
  EXPECT_EQ(c.Text(4), "META");
  EXPECT_EQ(c.Le(4), 11);
  EXPECT_EQ(c.Text(11), "bin/app.exe");
  EXPECT_EQ(c.Le(4), 5);
  EXPECT_EQ(c.Le(4), 0);  // empty ShortcutName: no bytes follow
  EXPECT_EQ(c.Le(4), 7);
  EXPECT_EQ(c.Text(7), "C:\\Apps");
  EXPECT_EQ(c.Le(4), 11);
  EXPECT_EQ(c.Text(11), "bin/app.exe");
  EXPECT_EQ(c.Le(8), 3);
  EXPECT_EQ(c.Le(8), 5);  // filled in after the data
  EXPECT_EQ(c.Text(5), "abcde");
  EXPECT_EQ(c.Le(4), 1);
  EXPECT_EQ(c.Text(1), "e");
  EXPECT_EQ(c.Le(8), 0);
  EXPECT_EQ(c.Le(8), 0);
  EXPECT_EQ(c.Le(8), 6);  // MetadataOffset: the stub's length
  EXPECT_EQ(c.Text(4), "LSFX");
  EXPECT_EQ(c.at, sink.bytes.size());
}

TEST(PayloadWriter, RefusesNamesOutsideTheRecordLimits) {
  TMemorySink sink;
  TPayloadWriter w(sink);
  w.BeginPayload({});
  EXPECT_ANY_THROW(w.BeginEntry("", 0));
  EXPECT_ANY_THROW(w.BeginEntry(std::string(4097, 'a'), 0));
  EXPECT_NO_THROW(w.BeginEntry(std::string(4096, 'a'), 0));
}

// A temporary folder with files of given contents.
class PackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("sfxkit-pack-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  TSourceFile File(const std::string& name, const std::vector<uint8_t>& data) {
    std::filesystem::path p = dir_ / name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return {p, name, static_cast<int64_t>(data.size())};
  }

  std::vector<uint8_t> Pack(const std::vector<TSourceFile>& files, unsigned jobs, size_t piece,
                            int level = 6) {
    TMemorySink sink;
    TPackSettings s;
    s.jobs = jobs;
    s.pieceSize = piece;
    s.level = level;
    WriteSelfExtractor(sink, {'M', 'Z'}, {"a", 0, "", ""}, files, s);
    return sink.bytes;
  }

  std::filesystem::path dir_;
};

std::vector<uint8_t> MixedData(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d(n);
  // Half text-like runs, half noise, so pieces compress unevenly.
  for (size_t i = 0; i < n; ++i)
    d[i] = (i / 5000) % 2 ? static_cast<uint8_t>(rng()) : "abcabd"[i % 6];
  return d;
}

TEST_F(PackFixture, OutputIsTheSameWhateverTheNumberOfThreads) {
  std::vector<TSourceFile> files = {File("a", MixedData(100000, 1)), File("b", {}),
                                    File("c", MixedData(4096 * 3, 2)), File("d", {'x'})};
  std::vector<uint8_t> one = Pack(files, 1, 4096);
  for (unsigned jobs : {2u, 5u, 16u}) {
    SCOPED_TRACE(jobs);
    EXPECT_EQ(Pack(files, jobs, 4096), one);
  }
}

TEST_F(PackFixture, EachEntryIsOneZlibStreamOfTheFile) {
  struct {
    size_t size;
    int level;
  } cases[] = {{0, 6}, {1, 9}, {4095, 1}, {4096, 6}, {4097, 0}, {4096 * 7 + 13, 9}, {200000, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " level " << c.level);
    std::vector<uint8_t> data = MixedData(c.size, static_cast<unsigned>(c.size));
    std::vector<uint8_t> file = Pack({File("f", data)}, 4, 4096, c.level);
    // META with a 1-byte RunTarget and two empty strings, then the one record "f".
    size_t record = 2 + 4 + 4 + 1 + 4 + 4 + 4;
    TCursor cur{file, record};
    ASSERT_EQ(cur.Le(4), 1);
    cur.Text(1);
    ASSERT_EQ(cur.Le(8), static_cast<int64_t>(c.size));
    int64_t packed = cur.Le(8);
    ASSERT_EQ(cur.at + packed + 12, file.size());
    std::vector<uint8_t> out(c.size + 1);
    uLongf outSize = static_cast<uLongf>(out.size());
    uLong inSize = static_cast<uLong>(packed);
    ASSERT_EQ(uncompress2(out.data(), &outSize, file.data() + cur.at, &inSize), Z_OK);
    EXPECT_EQ(inSize, static_cast<uLong>(packed));  // the stream ends exactly at PackedSize
    out.resize(outSize);
    EXPECT_EQ(out, data);
  }
}

TEST_F(PackFixture, AFileThatShrankAfterScanningIsAnError) {
  TSourceFile f = File("f", MixedData(10000, 3));
  f.size = 20000;
  EXPECT_ANY_THROW(Pack({f}, 3, 4096));
}

}  // namespace
}  // namespace sfxkit
