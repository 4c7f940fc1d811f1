// The writer's bytes, decoded here by hand, and the parallel packer's output.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <random>

#include "runtime/exceptions.h"
#include "sfxkit/pack/pack_pipeline.h"
#include "sfxkit/pack/pack_rules.h"
#include "sfxkit/pack/payload_writer.h"
#include "sfxkit/pack/source_scan.h"
#include "sfxkit/pack/zlib_pieces.h"
#include "sfxkit/system/output_file.h"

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
    return DescribeSourceFile(p, name);
  }

  std::vector<uint8_t> Pack(const std::vector<TSourceFile>& files, unsigned jobs, size_t piece,
                            int level = 6,
                            size_t maxBytesInFlight = TPackSettings().maxBytesInFlight) {
    TMemorySink sink;
    TPackSettings s;
    s.jobs = jobs;
    s.pieceSize = piece;
    s.level = level;
    s.maxBytesInFlight = maxBytesInFlight;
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
  // Level 12's compressors are large: the plan runs fewer threads than jobs there.
  for (int level : {6, 12}) {
    std::vector<uint8_t> one = Pack(files, 1, 4096, level);
    // A bound of a few KB (and of 1 byte) holds the workers to about one piece ahead of the
    // writer.
    for (size_t bound : {TPackSettings().maxBytesInFlight, size_t{5000}, size_t{1}}) {
      for (unsigned jobs : {2u, 5u, 16u}) {
        SCOPED_TRACE(testing::Message()
                     << "level " << level << ", jobs " << jobs << ", bound " << bound);
        EXPECT_EQ(Pack(files, jobs, 4096, level, bound), one);
      }
    }
  }
}

TEST(PackPipeline, ThePlanKeepsThreadsAndPiecesWithinTheMemoryBound) {
  constexpr size_t MB = size_t{1} << 20;
  struct {
    int level;
    unsigned jobs;
    size_t inFlight;
    size_t perJob;
    unsigned threads;  // 0: fewer than jobs, and at least 1
  } cases[] = {
      // The default level at 15 jobs is planned as it always ran: every job, 64 MB ahead.
      {kDefaultLevel, 15, 64 * MB, 4 * MB, 15},
      {9, 15, 64 * MB, 4 * MB, 15},
      {10, 15, 64 * MB, 4 * MB, 0},
      {12, 15, 64 * MB, 4 * MB, 0},
      {12, 64, 64 * MB, 4 * MB, 0},
      {12, 1, 64 * MB, 4 * MB, 1},
      {12, 4000, 64 * MB, 4 * MB, 0},  // jobs * perJob beyond 4 GiB, where size_t is 32 bits
      // A budget too small for even one worker still runs one, one piece at a time.
      {12, 8, 1, 0, 1},
      {kDefaultLevel, 8, 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", jobs " << c.jobs << ", in flight "
                                    << c.inFlight << ", per job " << c.perJob);
    TPackSettings s;
    s.level = c.level;
    s.jobs = c.jobs;
    s.maxBytesInFlight = c.inFlight;
    s.memoryPerJob = c.perJob;
    const TCompressionPlan plan = PlanCompression(s);
    if (c.threads) {
      EXPECT_EQ(plan.threads, c.threads);
    } else {
      EXPECT_GE(plan.threads, 1u);
      EXPECT_LT(plan.threads, c.jobs);
    }
    EXPECT_GE(plan.maxBytesInFlight, 1u);
    EXPECT_LE(plan.maxBytesInFlight, c.inFlight);
    if (plan.threads > 1) {
      // Every thread can have its piece in flight (as far as the bound lets any), and the whole
      // fits the budget.
      EXPECT_GE(plan.maxBytesInFlight, std::min(plan.threads * s.pieceSize, c.inFlight));
      const uint64_t held = uint64_t{plan.threads} * (DeflaterStateSize(c.level) + 2 * s.pieceSize);
      EXPECT_LE(held + plan.maxBytesInFlight, uint64_t{c.inFlight} + uint64_t{c.jobs} * c.perJob);
    }
  }
  TPackSettings bigPieces;
  bigPieces.level = kDefaultLevel;
  bigPieces.jobs = 15;
  bigPieces.pieceSize = 16 * MB;
  EXPECT_LT(PlanCompression(bigPieces).threads, 15u) << "the piece buffers count too";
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

TEST_F(PackFixture, AFileChangedWhileItIsPackedIsAnErrorAndOutputStaysAsItWas) {
  const std::vector<uint8_t> data = MixedData(10000, 3);
  struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
  } cases[] = {
      {"grew", [](const std::filesystem::path& p) { std::ofstream(p, std::ios::app) << "more"; }},
      {"shrank", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 100); }},
      {"rewritten, same size",
       [&](const std::filesystem::path& p) {
         std::ofstream(p, std::ios::binary | std::ios::trunc)
             .write(reinterpret_cast<const char*>(MixedData(data.size(), 4).data()),
                    static_cast<std::streamsize>(data.size()));
         std::filesystem::last_write_time(
             p, std::filesystem::last_write_time(p) + std::chrono::seconds(2));
       }},
      {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
  };
  const std::filesystem::path output = dir_ / "out.exe";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(output) << "the old output";
    TSourceFile f = File("f", data);
    c.change(f.path);
    try {
      TOutputFile out(ResolveOutput(output));
      TPackSettings settings;
      settings.jobs = 3;
      settings.pieceSize = 4096;
      WriteSelfExtractor(out, {'M', 'Z'}, {}, {f}, settings);
      out.Commit();
      ADD_FAILURE() << "packed";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(f.path.string()), std::string::npos) << e.what();
    }
    std::ifstream in(output);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old output");
    size_t beside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      beside += entry.path() != f.path;
    EXPECT_EQ(beside, 1u) << "a temporary file is left";
  }
}

// Sources in memory, read by the workers as the files would be; what a test needs to see of them.
class TMemorySources : public TSourceReader {
 public:
  // Adds a file and returns its description, with no path on disk.
  TSourceFile Add(const std::string& name, std::vector<uint8_t> data) {
    TSourceFile f{name, name, static_cast<int64_t>(data.size()), {}};
    data_[name] = std::move(data);
    return f;
  }
  void Read(const TSourceFile& file, int64_t offset, uint8_t* buffer, size_t size) const override {
    int64_t started = started_ += static_cast<int64_t>(size);
    int64_t ahead = started - written_.load();
    for (int64_t seen = maxAhead_.load();
         ahead > seen && !maxAhead_.compare_exchange_weak(seen, ahead);) {
    }
    if (failOn_ == file.name) fail_();
    const std::vector<uint8_t>& d = data_.at(file.name);
    std::memcpy(buffer, d.data() + offset, size);
  }

  void ResetCounts() {
    started_ = 0;
    written_ = 0;
    maxAhead_ = 0;
  }

  std::function<void()> fail_;
  std::string failOn_;
  // Bytes the writer has reported done (through the progress callback), and the largest lead of
  // the reads over them.
  mutable std::atomic<int64_t> written_{0};
  mutable std::atomic<int64_t> maxAhead_{0};

 private:
  std::map<std::string, std::vector<uint8_t>> data_;
  mutable std::atomic<int64_t> started_{0};
};

struct TOddFailure {};  // of neither the standard's nor the runtime's hierarchy

TEST(PackPipeline, AWorkersExceptionOfAnyTypeReachesTheCaller) {
  struct {
    const char* name;
    std::function<void()> fail;
    std::function<bool(std::exception_ptr)> isIt;
  } cases[] = {
      {"the runtime's EReadError", [] { throw runtime::EReadError(runtime::kStreamReadErrorText); },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (const runtime::EReadError& r) {
           return r.Message() == runtime::kStreamReadErrorText;
         } catch (...) {
           return false;
         }
       }},
      {"a type of no hierarchy", [] { throw TOddFailure(); },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (const TOddFailure&) {
           return true;
         } catch (...) {
           return false;
         }
       }},
      {"an empty what()", [] { throw std::runtime_error(""); },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (const std::runtime_error& r) {
           return std::string(r.what()).empty();
         } catch (...) {
           return false;
         }
       }},
      {"out of memory", [] { throw std::bad_alloc(); },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (const std::bad_alloc&) {
           return true;
         } catch (...) {
           return false;
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemorySources sources;
    std::vector<TSourceFile> files;
    for (int i = 0; i < 40; ++i) {
      files.push_back(sources.Add("f" + std::to_string(100 + i), MixedData(3000 + 100 * i, i)));
    }
    sources.failOn_ = "f117";
    sources.fail_ = c.fail;
    TPackSettings settings;
    settings.jobs = 8;
    settings.pieceSize = 1024;
    settings.sources = &sources;
    TMemorySink sink;
    std::exception_ptr caught;
    try {
      WriteSelfExtractor(sink, {'M', 'Z'}, {}, files, settings);
    } catch (...) {
      caught = std::current_exception();
    }
    EXPECT_TRUE(caught && c.isIt(caught));
  }
}

TEST(PackPipeline, TheBoundOnBytesInFlightHolds) {
  // Files of one piece each, so that each read is one unit with no dictionary before it.
  TMemorySources sources;
  std::vector<TSourceFile> files;
  for (int i = 0; i < 300; ++i) {
    files.push_back(sources.Add("f" + std::to_string(1000 + i), MixedData(200 + 13 * i, i)));
  }
  const int64_t largest = files.back().size;
  for (size_t bound : {size_t{1}, size_t{3000}, size_t{20000}}) {
    SCOPED_TRACE(bound);
    sources.ResetCounts();
    TPackSettings settings;
    settings.jobs = 16;
    settings.pieceSize = 8192;
    settings.maxBytesInFlight = bound;
    settings.sources = &sources;
    settings.progress = [&](const TPackProgress& p) { sources.written_ = p.bytesDone; };
    TMemorySink sink;
    WriteSelfExtractor(sink, {'M', 'Z'}, {}, files, settings);
    // The writer reports a piece after it took it: one piece more may seem to be ahead.
    EXPECT_LE(sources.maxAhead_.load(), static_cast<int64_t>(bound) + 2 * largest);
  }
}

// A sink that only appends, as a FIFO or a device takes bytes.
class TAppendOnlySink : public TMemorySink {
 public:
  void WriteAt(int64_t, const void*, size_t) override { ADD_FAILURE() << "went back"; }
  bool CanWriteAt() const override { return false; }
};

TEST_F(PackFixture, ASinkThatCannotGoBackGetsTheSameBytes) {
  const std::vector<std::vector<TSourceFile>> cases = {
      {},
      {File("empty", {})},
      {File("a", MixedData(100000, 1)), File("b", {}), File("c", MixedData(5000, 2))},
  };
  for (const auto& files : cases) {
    SCOPED_TRACE(files.size());
    TPackSettings settings;
    settings.jobs = 4;
    settings.pieceSize = 4096;
    TMemorySink seekable;
    WriteSelfExtractor(seekable, {'M', 'Z'}, {"a", 0, "", ""}, files, settings);
    TAppendOnlySink appendOnly;
    WriteSelfExtractor(appendOnly, {'M', 'Z'}, {"a", 0, "", ""}, files, settings);
    EXPECT_EQ(appendOnly.bytes, seekable.bytes);
  }
}

}  // namespace
}  // namespace sfxkit
