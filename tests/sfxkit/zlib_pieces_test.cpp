#include "sfxkit/pack/zlib_pieces.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>

namespace sfxkit {
namespace {

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& z, size_t size, int windowBits = 15) {
  std::vector<uint8_t> out(size + 1);
  z_stream s{};
  inflateInit2(&s, windowBits);
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = static_cast<uInt>(z.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&s, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END) << (s.msg ? s.msg : "");
  EXPECT_EQ(s.total_in, z.size()) << "bytes after the stream";
  out.resize(s.total_out);
  inflateEnd(&s);
  return out;
}

TEST(ZlibPieces, HeaderIsWhatLibdeflateWritesForTheLevel) {
  for (int level = kMinLevel; level <= kMaxLevel; ++level) {
    SCOPED_TRACE(level);
    uint8_t mine[2];
    ZlibHeader(level, mine);
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    ASSERT_NE(c, nullptr);
    uint8_t theirs[64];
    ASSERT_GT(libdeflate_zlib_compress(c, "x", 1, theirs, sizeof theirs), 0u);
    libdeflate_free_compressor(c);
    EXPECT_EQ(mine[0], theirs[0]);
    EXPECT_EQ(mine[1], theirs[1]);
  }
}

TEST(ZlibPieces, JoinedPiecesInflateToTheDataWithItsAdler32) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(300000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i % 300 < 150 ? i % 7 : rng());
  for (int level : {0, 1, 2, 6, 9, 12}) {
    for (size_t piece : {size_t{1000}, size_t{32768}, size_t{65536}, kDefaultPieceSize}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", piece " + std::to_string(piece));
      std::vector<uint8_t> z = ZlibCompressInPieces(data.data(), data.size(), level, piece);
      uint32_t adler =
          static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size())));
      uint32_t stored = uint32_t{z[z.size() - 4]} << 24 | uint32_t{z[z.size() - 3]} << 16 |
                        uint32_t{z[z.size() - 2]} << 8 | z[z.size() - 1];
      EXPECT_EQ(stored, adler);
      EXPECT_EQ(Inflate(z, data.size()), data);
    }
  }
}

// The final block can end anywhere in its last byte; the empty stored block after it must start
// right there, spilling into a byte of its own when fewer than three bits are left.
TEST(ZlibPieces, APieceContinuesWhereverItsFinalBlockEnds) {
  std::set<unsigned> endings;
  TDeflater deflater(6);
  for (size_t size = 1; endings.size() < 8 && size < 400; ++size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>("abcab"[i % 5] + i / 37);
    TDeflatedPiece piece = deflater.DeflatePiece(data.data(), size, true);
    // Where the final block ends: inflate to the end and count the padding bits it skipped.
    z_stream s{};
    inflateInit2(&s, -15);
    std::vector<uint8_t> out(size);
    s.next_in = piece.bytes.data();
    s.avail_in = static_cast<uInt>(piece.bytes.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    unsigned padding = 0;
    while (inflate(&s, Z_BLOCK) == Z_OK) {
      if ((s.data_type & 128) && (s.data_type & 64)) padding = s.data_type & 7;
    }
    inflateEnd(&s);
    endings.insert(padding);

    std::vector<uint8_t> continued = piece.bytes;
    MakeContinuable(continued, size);
    // Followed by a final empty stored block, the data is one stream again.
    for (uint8_t b : {0x01, 0x00, 0x00, 0xFF, 0xFF}) continued.push_back(b);
    SCOPED_TRACE("size " + std::to_string(size) + ", padding bits " + std::to_string(padding));
    EXPECT_EQ(Inflate(continued, size, -15), data);
    EXPECT_EQ(continued.size() - 5, piece.bytes.size() + (padding < 3 ? 5 : 4));
  }
  EXPECT_EQ(endings.size(), 8u) << "not every bit position in the last byte was met";
}

TEST(ZlibPieces, OnlyADeflateStreamEndingWithItsFinalBlockCanBeContinued) {
  TDeflater deflater(6);
  const std::vector<uint8_t> data(5000, 'q');
  const TDeflatedPiece sound = deflater.DeflatePiece(data.data(), data.size(), true);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t inflatedSize;
  } cases[] = {
      {"garbage", {0xFF, 0xFF, 0xFF, 0xFF}, 4},
      {"cut short", std::vector<uint8_t>(sound.bytes.begin(), sound.bytes.end() - 1), 5000},
      {"a byte after the stream",
       [&] {
         auto b = sound.bytes;
         b.push_back(0);
         return b;
       }(),
       5000},
      {"a size that is not the stream's", sound.bytes, 4999},
      {"already continuable", deflater.DeflatePiece(data.data(), data.size(), false).bytes, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.bytes;
    EXPECT_THROW(MakeContinuable(bytes, c.inflatedSize), std::runtime_error);
  }
}

// The test program runs under LeakSanitizer: a compressor left behind fails it at exit.
TEST(ZlibPieces, APieceThatCannotBeAllocatedOrALevelOutOfRangeFailsCleanly) {
  const uint8_t data[1] = {0};
  // The output bound of this size exceeds what a vector can hold, so the output buffer throws
  // before anything is read.
  const size_t impossible = std::numeric_limits<size_t>::max() / 2 - (size_t{1} << 40);
  for (int i = 0; i < 3; ++i) {
    TDeflater deflater(6);
    EXPECT_THROW(deflater.DeflatePiece(data, impossible, true), std::length_error);
  }
  for (int level : {-1, 13}) EXPECT_THROW(TDeflater{level}, std::invalid_argument);
}

// libdeflate's allocations, counted while a test replaces its allocator.
size_t gLargestAllocation = 0;
void* CountingMalloc(size_t size) {
  gLargestAllocation = std::max(gLargestAllocation, size);
  return std::malloc(size);
}

TEST(ZlibPieces, StateSizeCoversWhatLibdeflateAllocatesAtEachLevel) {
  libdeflate_set_memory_allocator(CountingMalloc, std::free);
  for (int level = kMinLevel; level <= kMaxLevel; ++level) {
    SCOPED_TRACE(level);
    gLargestAllocation = 0;
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    ASSERT_NE(c, nullptr);
    libdeflate_free_compressor(c);
    // Large enough for the plan to be safe, not so large that it starves the high levels.
    EXPECT_GE(DeflaterStateSize(level), gLargestAllocation);
    EXPECT_LE(DeflaterStateSize(level), 2 * gLargestAllocation + (size_t{64} << 10));
  }
  libdeflate_set_memory_allocator(std::malloc, std::free);
}

// A piece waits for the writer, sometimes behind many others: it must hold what it compressed
// to, not the worst-case bound the compressor wrote into.
TEST(ZlibPieces, APieceHoldsOnlyItsCompressedBytes) {
  const std::vector<uint8_t> zeros(kDefaultPieceSize, 0);
  TDeflater deflater(12);
  for (bool last : {true, false}) {
    TDeflatedPiece piece = deflater.DeflatePiece(zeros.data(), zeros.size(), last);
    EXPECT_LT(piece.bytes.size(), 4096u);
    EXPECT_LE(piece.bytes.capacity(), piece.bytes.size() + 8);
    std::vector<uint8_t> stream = piece.bytes;
    if (!last) stream.insert(stream.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
    EXPECT_EQ(Inflate(stream, zeros.size(), -15), zeros);
  }
}

}  // namespace
}  // namespace sfxkit
