// The workers that inflate entries ahead: they give bytes only for the very entry they were
// started for, only when its check value held, and never more entries than they have workers.
#include "payload/inflate_ahead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "payload/payload_format.h"
#include "payload/payload_reader.h"
#include "tests/support/layout_builder.h"

namespace {

using testsupport::TBytes;

constexpr size_t kLimit = size_t{1} << 20;

struct TStarted {
  int64_t dataOffset;
  TBytes packed;
  size_t unpackedSize;
};

bool StartEntry(payload::TInflateAhead& ahead, const TStarted& e) {
  uint8_t* buffer = ahead.PackedBuffer(e.packed.size(), kLimit);
  if (!buffer) return false;
  if (!e.packed.empty()) std::memcpy(buffer, e.packed.data(), e.packed.size());
  return ahead.Start(e.dataOffset, e.packed.size(), e.unpackedSize, kLimit);
}

payload::TEntryHeader Header(int64_t dataOffset, int64_t packedSize, int64_t unpackedSize) {
  payload::TEntryHeader h;
  h.dataOffset = dataOffset;
  h.packedSize = packedSize;
  h.unpackedSize = unpackedSize;
  return h;
}

// The bytes Take gives for header, or "none".
std::string Taken(payload::TInflateAhead& ahead, const payload::TEntryHeader& header) {
  std::unique_ptr<uint8_t[]> buffer;
  size_t capacity = 0, produced = 0;
  if (!ahead.Take(header, buffer, capacity, produced)) return "none";
  EXPECT_GE(capacity, produced);
  return std::string(reinterpret_cast<const char*>(buffer.get()), produced);
}

TEST(InflateAheadTest, GivesCheckedBytesForTheVeryEntryStartedOnly) {
  const std::string text(100000, 'x');
  const TBytes sound = testsupport::ZlibCompress(text);
  TBytes badCheck = sound;
  badCheck.back() ^= 1;
  const int64_t size = static_cast<int64_t>(sound.size());
  struct TCase {
    const char* name;
    TStarted started;
    payload::TEntryHeader asked;
    std::string expected;
  } cases[] = {
      {"the entry started", {100, sound, text.size()}, Header(100, size, 100000), text},
      {"another data offset", {100, sound, text.size()}, Header(101, size, 100000), "none"},
      {"another packed size", {100, sound, text.size()}, Header(100, size + 1, 100000), "none"},
      {"another unpacked size", {100, sound, text.size()}, Header(100, size, 99999), "none"},
      {"a wrong check value", {100, badCheck, text.size()}, Header(100, size, 100000), "none"},
      {"a stream that gives more than asked for", {100, sound, 99999}, Header(100, size, 99999),
       "none"},
      {"a stream that gives less than asked for", {100, sound, 100001},
       Header(100, size, 100001), text},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    payload::TInflateAhead ahead;
    ASSERT_TRUE(StartEntry(ahead, c.started));
    EXPECT_TRUE(Taken(ahead, c.asked) == c.expected);
    // Taken or not, it is gone.
    EXPECT_EQ(Taken(ahead, Header(c.started.dataOffset, size, c.started.unpackedSize)), "none");
  }
}

TEST(InflateAheadTest, HoldsAsManyEntriesAsItHasWorkersAndDropsThoseSkipped) {
  payload::TInflateAhead ahead;
  std::vector<std::string> texts;
  std::vector<TBytes> packed;
  for (int i = 0; i <= payload::TInflateAhead::kWorkers; ++i) {
    texts.push_back(std::string(50000 + i, static_cast<char>('a' + i)));
    packed.push_back(testsupport::ZlibCompress(texts.back()));
  }
  auto header = [&](int i) {
    return Header(1000 * (i + 1), static_cast<int64_t>(packed[i].size()),
                  static_cast<int64_t>(texts[i].size()));
  };
  for (int i = 0; i < payload::TInflateAhead::kWorkers; ++i) {
    ASSERT_TRUE(StartEntry(ahead, {1000 * (i + 1), packed[i], texts[i].size()})) << i;
  }
  EXPECT_FALSE(ahead.HasRoom());
  EXPECT_FALSE(StartEntry(ahead, {9999, packed.back(), texts.back().size()}));
  // The second is taken and the third stays; the first, passed over, is gone.
  EXPECT_TRUE(Taken(ahead, header(1)) == texts[1]);
  EXPECT_TRUE(Taken(ahead, header(2)) == texts[2]);
  EXPECT_EQ(Taken(ahead, header(0)), "none");
  // An entry that was never started clears the rest.
  ASSERT_TRUE(StartEntry(ahead, {1000, packed[0], texts[0].size()}));
  ASSERT_TRUE(StartEntry(ahead, {2000, packed[1], texts[1].size()}));
  EXPECT_TRUE(Taken(ahead, header(0)) == texts[0]);
  EXPECT_EQ(Taken(ahead, header(3)), "none");
  EXPECT_EQ(Taken(ahead, header(1)), "none");
  EXPECT_TRUE(ahead.HasRoom());
}

}  // namespace
