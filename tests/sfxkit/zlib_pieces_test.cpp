#include "sfxkit/pack/zlib_pieces.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <random>
#include <stdexcept>

namespace sfxkit {
namespace {

TEST(ZlibPieces, HeaderIsWhatZlibWritesForTheLevel) {
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE(level);
    uint8_t mine[2];
    ZlibHeader(level, mine);
    uint8_t theirs[64];
    uLongf size = sizeof theirs;
    ASSERT_EQ(compress2(theirs, &size, reinterpret_cast<const Bytef*>("x"), 1, level), Z_OK);
    EXPECT_EQ(mine[0], theirs[0]);
    EXPECT_EQ(mine[1], theirs[1]);
  }
}

TEST(ZlibPieces, JoinedPiecesInflateToTheDataWithItsAdler32) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(300000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i % 300 < 150 ? i % 7 : rng());
  for (size_t piece : {size_t{1000}, size_t{32768}, size_t{65536}, kDefaultPieceSize}) {
    SCOPED_TRACE(piece);
    std::vector<uint8_t> z = ZlibCompressInPieces(data.data(), data.size(), 6, piece);
    uint32_t adler = static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size())));
    uint32_t stored = uint32_t{z[z.size() - 4]} << 24 | uint32_t{z[z.size() - 3]} << 16 |
                      uint32_t{z[z.size() - 2]} << 8 | z[z.size() - 1];
    EXPECT_EQ(stored, adler);
    std::vector<uint8_t> out(data.size());
    uLongf size = static_cast<uLongf>(out.size());
    ASSERT_EQ(uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size())), Z_OK);
    EXPECT_EQ(out, data);
  }
}

TEST(ZlibPieces, EachPieceIsPrimedWithTheBytesBeforeIt) {
  // A random block repeated: a piece primed with the window before it finds every byte there,
  // a piece started cold has to store them all again.
  std::mt19937 rng(3);
  std::vector<uint8_t> block(900);
  for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> data;
  for (int i = 0; i < 20; ++i) data.insert(data.end(), block.begin(), block.end());
  const size_t piece = 1000;
  std::vector<uint8_t> primed = ZlibCompressInPieces(data.data(), data.size(), 6, piece);
  size_t cold = 6;
  for (size_t at = 0; at < data.size(); at += piece) {
    size_t n = std::min(piece, data.size() - at);
    cold += DeflatePiece(nullptr, 0, data.data() + at, n, 6, at + n == data.size()).bytes.size();
  }
  EXPECT_LT(primed.size() * 4, cold);
}

// The test program runs under LeakSanitizer: a zlib state left behind fails it at exit.
TEST(ZlibPieces, APieceThatCannotBeAllocatedFreesItsZlibState) {
  const uint8_t data[1] = {0};
  // deflateBound of this size exceeds what a vector can hold, so the output buffer throws
  // before anything is read.
  const size_t impossible = std::numeric_limits<size_t>::max() / 2 - (size_t{1} << 40);
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(DeflatePiece(nullptr, 0, data, impossible, 6, true), std::length_error);
  }
}

}  // namespace
}  // namespace sfxkit
