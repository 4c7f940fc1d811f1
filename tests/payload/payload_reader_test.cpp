#include "payload/payload_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "payload/payload_format.h"
#include "runtime/exceptions.h"
#include "tests/runtime/chunked_stream.h"
#include "tests/support/damaged_entries.h"
#include "tests/support/layout_builder.h"
#include "tests/support/pe_builder.h"

namespace {

using testsupport::TBytes;
using testsupport::TLayoutBuilder;

// A stub with a sound PE header, so that every layout of the tables can also be signed.
const TBytes kStub = testsupport::MinimalPeImage();

TBytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  TBytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// What a whole read of a file gave: how it ended, the metadata, and every entry written.
struct TOutcome {
  std::string end;  // "not-sfx", "no-meta", "done" or "<class>: <message>"
  payload::TMetadata metadata;
  std::vector<std::pair<std::string, std::string>> files;  // created targets, in order
};

// Reads the file as the extraction run does; a target exists only once RequirePackedData has
// passed, as the run creates its file only then. wholeLimit is the reader's WholeInflateLimit
// (0: every entry streamed).
TOutcome ReadAll(const TBytes& file, size_t chunk,
                 int64_t wholeLimit = payload::kWholeInflateLimit) {
  TOutcome out;
  testsupport::TChunkedStream source(file, chunk);
  payload::TPayloadReader reader(source);
  reader.SetWholeInflateLimit(wholeLimit);
  try {
    if (!reader.ReadTrailer()) {
      out.end = "not-sfx";
      return out;
    }
    if (!reader.ReadMetadata(out.metadata)) {
      out.end = "no-meta";
      return out;
    }
    payload::TEntryHeader entry;
    while (reader.NextEntry(entry)) {
      reader.RequirePackedData(entry);
      out.files.emplace_back(entry.name, "");
      runtime::TMemoryStream target;
      struct TFlush {
        runtime::TMemoryStream& t;
        std::string& s;
        ~TFlush() { s.assign(t.Bytes().begin(), t.Bytes().end()); }
      } flush{target, out.files.back().second};
      int64_t written = reader.ExtractEntry(entry, target);
      EXPECT_EQ(written, target.Size());
    }
    out.end = "done";
  } catch (const runtime::Exception& e) {
    out.end = std::string(e.ClassName()) + ": " + e.Message();
  }
  return out;
}

using TFiles = std::vector<std::pair<std::string, std::string>>;

struct TLayoutCase {
  const char* name;
  std::function<TBytes()> build;
  std::string end;
  TFiles files;
};

TLayoutBuilder WithMetadata() {
  TLayoutBuilder b;
  b.Metadata("app.exe", 5, "App", "C:\\out");
  return b;
}

TBytes Zlib(std::string_view s) { return testsupport::ZlibCompress(s); }

TBytes Damaged(TBytes bytes, size_t index, uint8_t mask) {
  bytes[index] ^= mask;
  return bytes;
}

// Every byte zlib itself gives from packed before it stops (at the end, at a fault or when
// the input runs out), at most limit: what a target receives before an inflate error.
std::string InflatedBeforeFault(const TBytes& packed, size_t limit) {
  std::string out(limit, '\0');
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(limit);
  while (inflate(&z, Z_NO_FLUSH) == Z_OK && z.avail_out > 0) {
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// The file with its trailer's MetadataOffset replaced.
TBytes SetMetadataOffset(TBytes file, int64_t offset) {
  for (int i = 0; i < 8; ++i)
    file[file.size() - 12 + i] = static_cast<uint8_t>(static_cast<uint64_t>(offset) >> (8 * i));
  return file;
}

TBytes CutShort(const std::string& text) {
  TBytes z = Zlib(text);
  z.resize(z.size() / 2);
  return z;
}

TBytes CorruptQs() { return Damaged(Zlib(std::string(1000, 'q')), 5, 0xFF); }

const char* const kReadError = "EReadError: Stream read error";

std::vector<TLayoutCase> LayoutCases() {
  const TBytes big = RandomBytes(40000, 7);
  const std::string bigText(big.begin(), big.end());
  return {
      {"stub alone", [] { return kStub; }, "not-sfx", {}},
      {"shorter than a trailer", [] { return testsupport::ToBytes("LSFX"); }, "not-sfx", {}},
      {"wrong trailer magic",
       [] { return WithMetadata().Build(kStub, -1, "LSFY"); },
       "not-sfx",
       {}},
      {"metadata offset beyond the file",
       [] { return WithMetadata().Build(kStub, 1 << 20); },
       "no-meta",
       {}},
      {"metadata offset at the file's end",
       [] {
         TLayoutBuilder b = WithMetadata();
         return b.Build(kStub, static_cast<int64_t>(kStub.size() + b.PayloadSize()) + 12);
       },
       "no-meta",
       {}},
      {"metadata offset most negative",
       [] { return SetMetadataOffset(WithMetadata().Build(kStub), INT64_MIN); },
       "no-meta",
       {}},
      {"metadata offset negative",
       [] { return SetMetadataOffset(WithMetadata().Build(kStub), -5); },
       "no-meta",
       {}},
      {"metadata offset off by one", [] { return WithMetadata().Build(kStub, 1); }, "no-meta", {}},
      {"metadata magic lower case",
       [] {
         TLayoutBuilder b;
         b.Raw("meta").String("a").Int32(0).String("").String("d");
         return b.Build(kStub);
       },
       "no-meta",
       {}},
      {"metadata three bytes before the end",
       [] {
         TLayoutBuilder b;
         return b.Build(kStub, static_cast<int64_t>(kStub.size()) + 9);
       },
       "no-meta",
       {}},
      {"no entries", [] { return WithMetadata().Build(kStub); }, "done", {}},
      {"metadata at offset 0 with no stub",
       [] { return WithMetadata().Entry("a", "1").Build({}); },
       "done",
       {{"a", "1"}}},
      {"three entries",
       [bigText] {
         return WithMetadata()
             .Entry("a.txt", "alpha")
             .Entry("d/b.txt", "")
             .Entry("c", bigText)
             .Build(kStub);
       },
       "done",
       {{"a.txt", "alpha"}, {"d\\b.txt", ""}, {"c", bigText}}},
      {"metadata string ends past the file",
       [] {
         TLayoutBuilder b;
         b.Raw("META").Int32(0x7FFFFFFF);
         return b.Build(kStub);
       },
       kReadError,
       {}},
      {"metadata running into the trailer",  // Options and lengths read the trailer's bytes
       [] {
         TLayoutBuilder b;
         b.Raw("META").Int32(0);
         return b.Build(kStub);
       },
       kReadError,
       {}},
      {"NameLength 4096 is valid",
       [] { return WithMetadata().Entry(std::string(4096, 'n'), "x").Build(kStub); },
       "done",
       {{std::string(4096, 'n'), "x"}}},
      {"NameLength 4097 ends the entries",
       [] {
         auto b = WithMetadata();
         b.Entry("a", "1").Int32(4097).Raw(std::string(4097 + 16, 'n'));
         return b.Build(kStub);
       },
       "done",
       {{"a", "1"}}},
      {"NameLength 0 after two entries",
       [] {
         auto b = WithMetadata();
         b.Entry("a", "1").Entry("b", "2").Int32(0).Raw("junk-junk-junk-junk");
         return b.Build(kStub);
       },
       "done",
       {{"a", "1"}, {"b", "2"}}},
      {"NameLength -1",
       [] {
         auto b = WithMetadata();
         b.Int32(-1);
         return b.Build(kStub);
       },
       "done",
       {}},
      {"name ends past the file",
       [] {
         auto b = WithMetadata();
         b.Int32(20).Raw("abcde");
         return b.Build(kStub);
       },
       kReadError,
       {}},
      {"sizes end past the file",  // the name and UnpackedSize eat the trailer
       [] {
         auto b = WithMetadata();
         b.Int32(6).Raw("ab");
         return b.Build(kStub);
       },
       kReadError,
       {}},
      {"PackedData ends past the file",
       [] {
         auto b = WithMetadata();
         b.Entry("a", "1");
         TBytes z = Zlib("two");
         b.String("b").Int64(3).Int64(z.size() + 13).Raw(z);
         return b.Build(kStub);
       },
       kReadError,
       {{"a", "1"}}},
      {"huge PackedSize",
       [] {
         auto b = WithMetadata();
         b.String("a").Int64(1).Int64(INT64_MAX);
         return b.Build(kStub);
       },
       kReadError,
       {}},
      {"UnpackedSize 0 consumes its PackedData",
       [] {
         return WithMetadata()
             .EntryPacked("empty", 0, Zlib("ignored"))
             .Entry("next", "n")
             .Build(kStub);
       },
       "done",
       {{"empty", ""}, {"next", "n"}}},
      {"UnpackedSize negative",
       [] {
         return WithMetadata().EntryPacked("neg", -5, {1, 2, 3}).Entry("z", "z").Build(kStub);
       },
       "done",
       {{"neg", ""}, {"z", "z"}}},
      {"a stream holding more than UnpackedSize fails at the first extra byte",
       [] {
         return WithMetadata().EntryPacked("cut", 3, Zlib("abcdef")).Entry("z", "z").Build(kStub);
       },
       "Edecompressionerror: data error",
       {{"cut", "abc"}}},
      {"UnpackedSize larger gives what the stream has",
       [] {
         return WithMetadata().EntryPacked("long", 100, Zlib("abc")).Entry("z", "z").Build(kStub);
       },
       "done",
       {{"long", "abc"}, {"z", "z"}}},
      {"bytes after the zlib stream are skipped",
       [] {
         TBytes z = Zlib("abc");
         z.insert(z.end(), 30000, 0xAB);
         return WithMetadata().EntryPacked("a", 3, z).Entry("b", "b").Build(kStub);
       },
       "done",
       {{"a", "abc"}, {"b", "b"}}},
      {"no zlib header",
       [] { return WithMetadata().EntryPacked("a", 3, testsupport::ToBytes("abc")).Build(kStub); },
       "Edecompressionerror: data error",
       {{"a", ""}}},
      {"wrong Adler-32, also when cut by UnpackedSize",
       [] {
         TBytes z = Zlib("abcdef");
         z.back() ^= 1;
         return WithMetadata().EntryPacked("a", 3, z).Build(kStub);
       },
       "Edecompressionerror: data error",
       {{"a", "abc"}}},
      {"wrong Adler-32 after the whole file",
       [] {
         TBytes z = Zlib("abcdef");
         z.back() ^= 1;
         return WithMetadata().EntryPacked("a", 6, z).Build(kStub);
       },
       "Edecompressionerror: data error",
       {{"a", "abcdef"}}},
      {"stream cut short",
       [bigText] { return WithMetadata().EntryPacked("a", 40000, CutShort(bigText)).Build(kStub); },
       "Edecompressionerror: buffer error",
       {{"a", InflatedBeforeFault(CutShort(bigText), 40000)}}},
      {"PackedSize 0 with data wanted",
       [] { return WithMetadata().EntryPacked("a", 5, {}).Build(kStub); },
       "Edecompressionerror: buffer error",
       {{"a", ""}}},
      {"corrupt third entry",
       [] {
         return WithMetadata()
             .Entry("1", "one")
             .Entry("2", "two")
             .EntryPacked("3", 1000, CorruptQs())
             .Entry("4", "four")
             .Build(kStub);
       },
       "Edecompressionerror: data error",
       {{"1", "one"}, {"2", "two"}, {"3", InflatedBeforeFault(CorruptQs(), 1000)}}},
      {"refused name stops like a bad NameLength",
       [] {
         return WithMetadata()
             .Entry("ok", "1")
             .Entry("../x.txt", "evil")
             .Entry("later", "2")
             .Build(kStub);
       },
       "done",
       {{"ok", "1"}}},
  };
}

class PayloadReaderChunkTest : public ::testing::TestWithParam<size_t> {};

// Whether entries are inflated whole or streamed, the outcome is the same.
TEST_P(PayloadReaderChunkTest, LayoutTable) {
  for (const TLayoutCase& c : LayoutCases()) {
    for (int64_t limit : {int64_t{0}, payload::kWholeInflateLimit}) {
      SCOPED_TRACE(std::string(c.name) + (limit ? ", inflated whole" : ", streamed"));
      TOutcome out = ReadAll(c.build(), GetParam(), limit);
      EXPECT_EQ(out.end, c.end);
      ASSERT_EQ(out.files.size(), c.files.size());
      for (size_t i = 0; i < c.files.size(); ++i) {
        EXPECT_EQ(out.files[i].first, c.files[i].first);
        EXPECT_TRUE(out.files[i].second == c.files[i].second) << "content of " << c.files[i].first;
      }
    }
  }
}

// Signing appends padding and a certificate table; the file must read exactly as before, the
// faults that come from the end of the file included (they now come from the table's start).
TEST_P(PayloadReaderChunkTest, SignedLayoutTable) {
  for (const TLayoutCase& c : LayoutCases()) {
    TBytes unsigned_ = c.build();
    if (unsigned_.size() < kStub.size() ||
        !std::equal(kStub.begin(), kStub.begin() + 2, unsigned_.begin())) {
      continue;  // no PE header to record a signature in
    }
    for (size_t padding = 0; padding <= 7; ++padding) {
      SCOPED_TRACE(std::string(c.name) + ", padding " + std::to_string(padding));
      TBytes file = unsigned_;
      testsupport::AppendCertificateTable(file, padding);
      TOutcome out = ReadAll(file, GetParam());
      EXPECT_EQ(out.end, c.end);
      ASSERT_EQ(out.files.size(), c.files.size());
      for (size_t i = 0; i < c.files.size(); ++i) {
        EXPECT_EQ(out.files[i].first, c.files[i].first);
        EXPECT_TRUE(out.files[i].second == c.files[i].second) << "content of " << c.files[i].first;
      }
    }
  }
}

// Whatever follows a large entry is read ahead while that entry is written: records that lie
// about their sizes, names the rule refuses, lengths out of range, a file cut short, a
// certificate table after the trailer. Reading ahead must not change what the reader makes of
// any of it: the outcome is the one of streaming every entry.
TEST_P(PayloadReaderChunkTest, WhatFollowsALargeEntryReadsAsWhenStreamed) {
  const std::string big(40000, 'x');
  const std::string large(50000, 'y');
  const TBytes packedLarge = testsupport::ZlibCompress(large);
  const int64_t packedSize = static_cast<int64_t>(packedLarge.size());
  TBytes longer = packedLarge;
  longer.insert(longer.end(), packedLarge.begin(), packedLarge.end());
  struct TCase {
    const char* name;
    std::function<void(TLayoutBuilder&)> after;
  } cases[] = {
      {"a large entry", [&](TLayoutBuilder& b) { b.Entry("b", large); }},
      {"PackedSize past the trailer",
       [&](TLayoutBuilder& b) { b.String("b").Int64(50000).Int64(packedSize + 40).Raw(packedLarge); }},
      {"PackedSize short of its stream, the next record inside it",
       [&](TLayoutBuilder& b) {
         b.String("b").Int64(50000).Int64(packedSize / 2).Raw(packedLarge).Entry("c", large);
       }},
      {"negative PackedSize",
       [&](TLayoutBuilder& b) { b.String("b").Int64(50000).Int64(-1).Raw(packedLarge); }},
      {"UnpackedSize short of the stream",
       [&](TLayoutBuilder& b) { b.EntryPacked("b", 40000, packedLarge).Entry("c", large); }},
      {"two streams under one PackedSize",
       [&](TLayoutBuilder& b) { b.EntryPacked("b", 100000, longer).Entry("c", large); }},
      {"a refused name", [&](TLayoutBuilder& b) { b.Entry("con", large).Entry("c", large); }},
      {"NameLength 0", [&](TLayoutBuilder& b) { b.Int32(0).Raw(packedLarge); }},
      {"NameLength 5000", [&](TLayoutBuilder& b) { b.Int32(5000).Raw(packedLarge); }},
      {"a streamed entry, then a large one",
       [&](TLayoutBuilder& b) {
         b.Entry("b", std::string((4 << 20) + 1, 'z')).Entry("c", large);
       }},
      {"small entries, then a large one",
       [&](TLayoutBuilder& b) { b.Entry("b", "1").Entry("c", "").Entry("d", large); }},
  };
  for (const TCase& c : cases) {
    for (bool sign : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (sign ? ", signed" : ""));
      TLayoutBuilder b = WithMetadata();
      b.Entry("a", big);
      c.after(b);
      TBytes file = b.Build(kStub);
      if (sign) testsupport::AppendCertificateTable(file, 3);
      const TOutcome streamed = ReadAll(file, GetParam(), 0);
      const TOutcome ahead = ReadAll(file, GetParam());
      EXPECT_EQ(ahead.end, streamed.end);
      EXPECT_TRUE(ahead.files == streamed.files) << ahead.files.size() << " files against "
                                                 << streamed.files.size();
      ASSERT_FALSE(ahead.files.empty());
      EXPECT_EQ(ahead.files[0].second.size(), big.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, PayloadReaderChunkTest,
                         ::testing::Values(1, 7, 16383, 16385, 1 << 20));

TEST(PayloadReaderTest, MetadataFields) {
  const struct {
    const char* name;
    std::function<void(TLayoutBuilder&)> write;
    payload::TMetadata expected;
  } cases[] = {
      {"all set",
       [](TLayoutBuilder& b) { b.Metadata("bin/程序.exe", 7, "快捷", "D:\\目标"); },
       {"bin/程序.exe", 7, "快捷", "D:\\目标"}},
      {"all empty", [](TLayoutBuilder& b) { b.Metadata("", 0, "", ""); }, {"", 0, "", ""}},
      {"lengths 0 and -1 are empty, next field follows at once",
       [](TLayoutBuilder& b) { b.Raw("META").Int32(-1).Int32(-8).Int32(0).Int32(INT32_MIN); },
       {"", -8, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLayoutBuilder b;
    c.write(b);
    b.Entry("x", "y");
    TOutcome out = ReadAll(b.Build(kStub), 3);
    EXPECT_EQ(out.end, "done");
    EXPECT_EQ(out.metadata.runTarget, c.expected.runTarget);
    EXPECT_EQ(out.metadata.options, c.expected.options);
    EXPECT_EQ(out.metadata.shortcutName, c.expected.shortcutName);
    EXPECT_EQ(out.metadata.defaultTargetDir, c.expected.defaultTargetDir);
    EXPECT_EQ(out.files, (TFiles{{"x", "y"}}));
  }
}

// Damaged entries and entries whose record lies, at and around the whole-inflate limit: whole,
// streamed, and with the limit right at their sizes, the reader writes what zlib alone gives and
// fails with zlib's text, and the entry after a sound one still follows. After a large entry the
// case is read and inflated ahead on a worker while that entry is written; after a small one it
// is not.
TEST(PayloadReaderTest, DamagedAndLyingEntriesReadAsZlibAloneGivesThem) {
  for (int64_t limit : {int64_t{1024}, payload::kWholeInflateLimit}) {
    for (const testsupport::TDamagedEntry& c : testsupport::DamagedEntries(limit)) {
      const testsupport::TZlibResult zlib = testsupport::ZlibAlone(c.packed, c.unpackedSize);
      for (const std::string& before : {std::string("b"), std::string(40000, 'b')}) {
        TFiles expected = {{"before", before},
                           {"case", std::string(zlib.written.begin(), zlib.written.end())}};
        if (zlib.error.empty()) expected.push_back({"after", "a"});
        const TBytes file = WithMetadata()
                                .Entry("before", before)
                                .EntryPacked("case", c.unpackedSize, c.packed)
                                .Entry("after", "a")
                                .Build(kStub);
        for (int64_t readerLimit : {int64_t{0}, limit}) {
          SCOPED_TRACE(c.name + ", limit " + std::to_string(limit) +
                       (readerLimit ? ", inflated whole where it fits" : ", streamed") +
                       ", after " + std::to_string(before.size()) + " bytes");
          TOutcome out = ReadAll(file, 1 << 20, readerLimit);
          EXPECT_EQ(out.end, zlib.error.empty() ? "done" : "Edecompressionerror: " + zlib.error);
          EXPECT_TRUE(out.files == expected);
        }
      }
    }
  }
}

// Above the limit an entry is inflated in bounded pieces from the source, never held whole; at
// or below it, it is read in one request.
TEST(PayloadReaderTest, LargeEntryIsInflatedInBoundedPiecesFromTheSource) {
  TBytes data = RandomBytes(5 * 16384 + 17, 9);
  TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\out").Entry("big.bin", data).Entry("after", "tail");
  const TBytes file = b.Build(kStub);
  {
    testsupport::TChunkedStream whole(file, 1 << 30);
    payload::TPayloadReader reader(whole);
    payload::TMetadata m;
    payload::TEntryHeader entry;
    ASSERT_TRUE(reader.ReadTrailer() && reader.ReadMetadata(m) && reader.NextEntry(entry));
    testsupport::TLimitedTarget target(SIZE_MAX);
    EXPECT_EQ(reader.ExtractEntry(entry, target), static_cast<int64_t>(data.size()));
    EXPECT_EQ(target.Bytes(), data);
    EXPECT_LE(target.LargestWrite(), payload::kInflateChunkSize);
    EXPECT_EQ(whole.LargestRequest(), static_cast<size_t>(entry.packedSize));
  }
  testsupport::TChunkedStream source(file, 1 << 30);
  payload::TPayloadReader reader(source);
  reader.SetWholeInflateLimit(static_cast<int64_t>(data.size()) - 1);
  payload::TMetadata m;
  ASSERT_TRUE(reader.ReadTrailer());
  ASSERT_TRUE(reader.ReadMetadata(m));
  payload::TEntryHeader entry;
  ASSERT_TRUE(reader.NextEntry(entry));
  testsupport::TLimitedTarget target(SIZE_MAX);
  EXPECT_EQ(reader.ExtractEntry(entry, target), static_cast<int64_t>(data.size()));
  EXPECT_EQ(target.Bytes(), data);
  EXPECT_LE(target.LargestWrite(), payload::kInflateChunkSize);
  // The entry's packed data was never asked for whole.
  EXPECT_LE(source.LargestRequest(), payload::kInflateChunkSize);
  ASSERT_TRUE(reader.NextEntry(entry));
  EXPECT_EQ(entry.name, "after");
}

TEST(PayloadReaderTest, FullTargetIsWriteErrorAndTheReaderStandsAtTheNextRecord) {
  TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\out").Entry("a", std::string(50000, 'a')).Entry("b", "bee");
  runtime::TMemoryStream source(b.Build(kStub));
  payload::TPayloadReader reader(source);
  payload::TMetadata m;
  ASSERT_TRUE(reader.ReadTrailer() && reader.ReadMetadata(m));
  payload::TEntryHeader entry;
  ASSERT_TRUE(reader.NextEntry(entry));
  testsupport::TLimitedTarget full(20000);
  try {
    reader.ExtractEntry(entry, full);
    FAIL() << "no exception";
  } catch (const runtime::EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
  EXPECT_EQ(full.Size(), 20000);
  ASSERT_TRUE(reader.NextEntry(entry));
  EXPECT_EQ(entry.name, "b");
}

// ExtractEntry leaves out the check of the data only right after RequirePackedData passed for the
// same entry; an entry whose data the file does not hold fails there however it is reached.
TEST(PayloadReaderTest, ExtractEntryChecksTheDataUnlessItWasJustFoundWhole) {
  TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\out").Entry("a", "sound");
  // A record that says it has more packed bytes than the file holds after it.
  b.String("b").Int64(5).Int64(1000).Raw("xyz");
  const TBytes file = b.Build(kStub);
  const struct {
    const char* name;
    bool checkFirst;   // RequirePackedData for the sound entry before it is extracted
    bool checkSecond;  // RequirePackedData for the short entry (which throws) before ExtractEntry
  } cases[] = {
      {"extracted alone", false, false},
      {"after another entry was checked", true, false},
      {"after its own check failed", true, true},
  };
  for (const auto& c : cases) {
    runtime::TMemoryStream source(file);
    payload::TPayloadReader reader(source);
    payload::TMetadata m;
    ASSERT_TRUE(reader.ReadTrailer() && reader.ReadMetadata(m));
    payload::TEntryHeader first, second;
    ASSERT_TRUE(reader.NextEntry(first));
    if (c.checkFirst) reader.RequirePackedData(first);
    runtime::TMemoryStream sound;
    EXPECT_EQ(reader.ExtractEntry(first, sound), 5) << c.name;
    ASSERT_TRUE(reader.NextEntry(second));
    if (c.checkSecond) {
      EXPECT_THROW(reader.RequirePackedData(second), runtime::EReadError);
    }
    runtime::TMemoryStream target;
    try {
      reader.ExtractEntry(second, target);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const runtime::EReadError& e) {
      EXPECT_EQ(e.Message(), "Stream read error") << c.name;
    }
    EXPECT_EQ(target.Size(), 0) << c.name;
  }
}

TEST(PayloadReaderTest, EntriesEndAtTheFirstByteOfTheTrailer) {
  TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\out").Entry("a", "1");
  TBytes file = b.Build(kStub);
  runtime::TMemoryStream source(file);
  payload::TPayloadReader reader(source);
  payload::TMetadata m;
  ASSERT_TRUE(reader.ReadTrailer() && reader.ReadMetadata(m));
  EXPECT_EQ(reader.MetadataOffset(), static_cast<int64_t>(kStub.size()));
  EXPECT_EQ(reader.PayloadEnd(), static_cast<int64_t>(file.size()) - payload::kTrailerSize);
  payload::TEntryHeader entry;
  ASSERT_TRUE(reader.NextEntry(entry));
  reader.SkipEntry(entry);
  EXPECT_EQ(source.Position(), reader.PayloadEnd());
  EXPECT_FALSE(reader.NextEntry(entry));
}

TEST(SignedPayloadTest, TheTrailerIsFoundOnlyBeforeASoundTable) {
  TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\out").Entry("a", "1");
  const TBytes plain = b.Build(kStub);
  const auto signedWith = [&](size_t padding, uint8_t padByte = 0) {
    TBytes file = plain;
    testsupport::AppendCertificateTable(file, padding);
    for (size_t i = 0; i < padding; ++i) file[plain.size() + i] = padByte;
    return file;
  };
  const auto tableAt = [&](TBytes file, int64_t delta) {  // the entry moved, ending at the end
    size_t at = testsupport::SecurityEntryOffset(file);
    uint32_t offset = static_cast<uint32_t>(testsupport::GetLe(file, at, 4));
    uint32_t size = static_cast<uint32_t>(testsupport::GetLe(file, at + 4, 4));
    testsupport::SetSecurityEntry(file, static_cast<uint32_t>(offset + delta),
                                  static_cast<uint32_t>(size - delta));
    return file;
  };
  const struct {
    const char* name;
    TBytes file;
    const char* end;
  } cases[] = {
      {"padding 7", signedWith(7), "done"},
      {"padding 8", signedWith(8), "not-sfx"},
      {"padding of one non-zero byte", signedWith(1, 0x01), "not-sfx"},
      {"padding of seven 0xFF bytes", signedWith(7, 0xFF), "not-sfx"},
      {"table said to start one byte later", tableAt(signedWith(0), 1), "not-sfx"},
      {"table said to start inside the trailer", tableAt(signedWith(0), -1), "not-sfx"},
      {"table said to be the whole file",
       tableAt(signedWith(0), -static_cast<int64_t>(plain.size())), "not-sfx"},
      {"table said to start inside the metadata",
       tableAt(signedWith(0), -static_cast<int64_t>(plain.size() - kStub.size()) + 3), "not-sfx"},
      {"table one byte short of the end",
       [&] {
         TBytes f = signedWith(0);
         f.push_back(0x41);
         return f;
       }(),
       "not-sfx"},
      {"damaged e_lfanew",
       [&] {
         TBytes f = signedWith(0);
         testsupport::PutLe(f, 0x3C, 0x7FFFFFF0, 4);
         return f;
       }(),
       "not-sfx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.file, 5).end, c.end);
  }
}

TEST(SignedPayloadTest, TheTailIsKnownAndTheEntriesEndBeforeIt) {
  TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\out").Entry("a", "1");
  const TBytes plain = b.Build(kStub);
  TBytes file = plain;
  testsupport::AppendCertificateTable(file, 3, 0x400);
  runtime::TMemoryStream source(file);
  payload::TPayloadReader reader(source);
  payload::TMetadata m;
  ASSERT_TRUE(reader.ReadTrailer() && reader.ReadMetadata(m));
  EXPECT_EQ(reader.TailSize(), 3 + 0x400);
  EXPECT_EQ(reader.LogicalSize(), static_cast<int64_t>(plain.size()));
  EXPECT_EQ(reader.PayloadEnd(), static_cast<int64_t>(plain.size()) - payload::kTrailerSize);
  payload::TEntryHeader entry;
  ASSERT_TRUE(reader.NextEntry(entry));
  reader.SkipEntry(entry);
  EXPECT_FALSE(reader.NextEntry(entry));

  // The same stream, unsigned again: nothing of the last reading is kept.
  source.Bytes() = plain;
  ASSERT_TRUE(reader.ReadTrailer());
  EXPECT_EQ(reader.TailSize(), 0);
}

}  // namespace
