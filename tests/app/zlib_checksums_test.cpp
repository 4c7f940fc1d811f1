// The stub's Adler-32 (libdeflate's) and compact CRC-32 against zlib's own, over the lengths and chunkings where
// they could part: the 5552-byte runs between reductions (with the largest sums there are), odd
// tails, and megabytes.
#include "app/zlib_checksums.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

enum class TFill { kZeros, kOnes, kPseudoRandom };

std::vector<unsigned char> Bytes(size_t size, TFill fill) {
  std::vector<unsigned char> bytes(size);
  uint32_t state = 0x9E3779B9u;
  for (unsigned char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = fill == TFill::kZeros ? 0 : fill == TFill::kOnes ? 0xFF : state >> 24;
  }
  return bytes;
}

// Lengths around one, two and three runs of 5552 bytes, small ones, and a few megabytes.
const size_t kLengths[] = {0,     1,     3,     4,     5,       15,
                           16,    5551,  5552,  5553,  11103,   11104,
                           11105, 16656, 65536, 65537, 1048583, 4 * 1048576 + 3};

const TFill kFills[] = {TFill::kZeros, TFill::kOnes, TFill::kPseudoRandom};

// Valid running values: the start, and a = b = 65520, the largest, which with bytes of 0xFF give
// the largest sums a run can reach.
const unsigned long kAdlerStarts[] = {1, 0xFFF0FFF0ul, 0x12345678ul % 65521};

TEST(ZlibChecksumsTest, Adler32MatchesZlibInOneCall) {
  for (TFill fill : kFills) {
    std::vector<unsigned char> data = Bytes(kLengths[std::size(kLengths) - 1], fill);
    for (size_t length : kLengths) {
      for (unsigned long start : kAdlerStarts) {
        SCOPED_TRACE(testing::Message() << "fill " << static_cast<int>(fill) << ", length "
                                        << length << ", start " << std::hex << start);
        EXPECT_EQ(app::SharedAdler32(start, data.data(), static_cast<unsigned>(length)),
                  adler32(start, data.data(), static_cast<uInt>(length)));
      }
    }
  }
}

TEST(ZlibChecksumsTest, Crc32MatchesZlibInOneCall) {
  for (TFill fill : kFills) {
    std::vector<unsigned char> data = Bytes(kLengths[std::size(kLengths) - 1], fill);
    for (size_t length : kLengths) {
      for (unsigned long start : {0ul, 0xFFFFFFFFul, 0x1EDC6F41ul}) {
        SCOPED_TRACE(testing::Message() << "fill " << static_cast<int>(fill) << ", length "
                                        << length << ", start " << std::hex << start);
        EXPECT_EQ(app::CompactCrc32(start, data.data(), static_cast<unsigned>(length)),
                  crc32(start, data.data(), static_cast<uInt>(length)));
      }
    }
  }
}

// As inflate calls them: piece after piece, each continuing from the last result.
TEST(ZlibChecksumsTest, ChunkedCallsGiveZlibsWholeResult) {
  std::vector<unsigned char> data = Bytes(3 * 1048576 + 11, TFill::kPseudoRandom);
  std::vector<unsigned char> ones = Bytes(200000, TFill::kOnes);
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{5551}, size_t{5552}, size_t{5553},
                       size_t{16384}, size_t{65537}}) {
    for (const std::vector<unsigned char>* input : {&data, &ones}) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << ", length " << input->size());
      unsigned long adler = app::SharedAdler32(0, nullptr, 0);
      unsigned long crc = app::CompactCrc32(0, nullptr, 0);
      for (size_t at = 0; at < input->size(); at += chunk) {
        auto piece = static_cast<unsigned>(std::min(chunk, input->size() - at));
        adler = app::SharedAdler32(adler, input->data() + at, piece);
        crc = app::CompactCrc32(crc, input->data() + at, piece);
      }
      auto length = static_cast<uInt>(input->size());
      EXPECT_EQ(adler, adler32(adler32(0, Z_NULL, 0), input->data(), length));
      EXPECT_EQ(crc, crc32(crc32(0, Z_NULL, 0), input->data(), length));
    }
  }
}

TEST(ZlibChecksumsTest, NullDataGivesZlibsInitialValues) {
  for (unsigned long start : {0ul, 1ul, 0xFFF0FFF0ul}) {
    EXPECT_EQ(app::SharedAdler32(start, nullptr, 0), adler32(start, Z_NULL, 0));
    EXPECT_EQ(app::CompactCrc32(start, nullptr, 0), crc32(start, Z_NULL, 0));
  }
}

}  // namespace
