// Entries whose PackedData is damaged or whose record lies about its sizes, near a whole-inflate
// limit, and what zlib alone makes of each: the table that the payload reader (natively, at any
// limit) and the stub (under Wine, at its own limit) are both held to, so that inflating an entry
// whole and streaming it can never be told apart.
//
// Header-only; needs zlib.
#ifndef SFX_TESTS_SUPPORT_DAMAGED_ENTRIES_H_
#define SFX_TESTS_SUPPORT_DAMAGED_ENTRIES_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/layout_builder.h"

namespace testsupport {

struct TDamagedEntry {
  std::string name;
  TBytes packed;         // the PackedData as the record holds it (PackedSize is its size)
  int64_t unpackedSize;  // as the record says
};

// What zlib alone gives for an entry, the way the reader is held to inflate it: until
// unpackedSize bytes have come out or the stream ended, then one byte more is asked for, which
// must be the end; every byte inflated before a fault is written.
struct TZlibResult {
  TBytes written;
  std::string error;  // zlib's text ("data error", ...), empty when the entry is sound
};

inline TZlibResult ZlibAlone(const TBytes& packed, int64_t unpackedSize) {
  TZlibResult result;
  if (unpackedSize <= 0) return result;
  result.written.resize(static_cast<size_t>(unpackedSize));
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = result.written.data();
  z.avail_out = static_cast<uInt>(result.written.size());
  int rc = Z_OK;
  while (rc == Z_OK && z.avail_out > 0) rc = inflate(&z, Z_NO_FLUSH);
  result.written.resize(z.total_out);
  if (rc == Z_OK) {
    uint8_t extra;
    z.next_out = &extra;
    z.avail_out = 1;
    rc = inflate(&z, Z_NO_FLUSH);
    if (z.avail_out == 0) rc = Z_DATA_ERROR;  // a byte beyond UnpackedSize, even the last one
  }
  if (rc != Z_STREAM_END) result.error = zError(rc);
  inflateEnd(&z);
  return result;
}

// Bits in deflate's order: fields from their low bit, Huffman codes from their high bit.
class TBitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  // A symbol of deflate's fixed literal/length code.
  void FixedLiteralLength(int symbol) {
    if (symbol < 144)
      Code(0x30 + symbol, 8);
    else if (symbol < 256)
      Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
      Code(symbol - 256, 7);
    else
      Code(0xC0 + symbol - 280, 8);
  }
  TBytes Bytes() const { return bytes_; }

 private:
  void Bit(uint32_t bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>(bit << used_);
    used_ = (used_ + 1) % 8;
  }
  TBytes bytes_;
  int used_ = 0;
};

inline void AppendBigEndian32(TBytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A zlib stream of exactly packedSize bytes (at least 11) made of stored blocks of seeded
// bytes; dataSize receives how many bytes it inflates to.
inline TBytes SeededBytes(size_t size, uint32_t seed);
inline TBytes StoredZlibOfSize(size_t packedSize, uint32_t seed, size_t& dataSize) {
  constexpr size_t kMaxBlock = 65535;
  const size_t blocks =
      packedSize - 6 <= kMaxBlock + 5 ? 1 : (packedSize - 6 + kMaxBlock + 4) / (kMaxBlock + 5);
  dataSize = packedSize - 6 - 5 * blocks;
  const TBytes data = SeededBytes(dataSize, seed);
  TBytes out = {0x78, 0x01};
  size_t at = 0;
  for (size_t i = 0; i < blocks; ++i) {
    const size_t length = data.size() - at < kMaxBlock ? data.size() - at : kMaxBlock;
    out.push_back(i + 1 == blocks ? 1 : 0);  // BFINAL on the last, stored
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  AppendBigEndian32(out,
                    static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size()))));
  return out;
}

inline TBytes SeededBytes(size_t size, uint32_t seed) {
  TBytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

// The table, for an entry limit of `limit` bytes (at least 1024): damaged data, wrong check
// values, streams cut short or longer than their record, and sizes just under, at and over the
// limit, on both sides (PackedSize and UnpackedSize).
inline std::vector<TDamagedEntry> DamagedEntries(int64_t limit) {
  const size_t l = static_cast<size_t>(limit);
  const TBytes text = SeededBytes(3000, 1);  // incompressible: its stream is longer than it
  TBytes words;
  for (int i = 0; words.size() < 50000; ++i) {
    std::string w = "word" + std::to_string(i % 97) + " ";
    words.insert(words.end(), w.begin(), w.end());
  }
  const TBytes sound = ZlibCompress(words);
  const int64_t soundSize = static_cast<int64_t>(words.size());
  auto flipped = [](TBytes b, size_t at, uint8_t mask) {
    b[at] ^= mask;
    return b;
  };
  auto cut = [](TBytes b, size_t size) {
    b.resize(size);
    return b;
  };
  auto withTail = [](TBytes b, size_t count) {
    b.insert(b.end(), count, 0xA5);
    return b;
  };
  // A stored stream whose PackedSize is exactly size; its record's UnpackedSize is what it
  // inflates to.
  auto stored = [](const char* name, size_t size, uint32_t seed) {
    size_t dataSize = 0;
    TBytes packed = StoredZlibOfSize(size, seed, dataSize);
    return TDamagedEntry{name, packed, static_cast<int64_t>(dataSize)};
  };
  auto damaged = [](TDamagedEntry e, const char* name, auto change) {
    e.name = name;
    change(e.packed);
    return e;
  };
  // A fixed-code block with "a" and then length symbol 286, which zlib refuses ("invalid
  // literal/length code") and libdeflate reads as a length of 258; the check value is that of
  // the "a" zlib gives before the fault.
  TBitWriter refused;
  refused.Bits(1, 1);  // BFINAL
  refused.Bits(1, 2);  // fixed codes
  refused.FixedLiteralLength('a');
  refused.FixedLiteralLength(286);
  refused.Code(0, 5);  // distance 1
  refused.FixedLiteralLength(256);
  TBytes refusedStream = {0x78, 0x01};
  TBytes refusedBits = refused.Bytes();
  refusedStream.insert(refusedStream.end(), refusedBits.begin(), refusedBits.end());
  AppendBigEndian32(refusedStream,
                    static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>("a"), 1)));

  const TBytes zerosLimit(l, 0), zerosOver(l + 1, 0), zerosUnder(l - 1, 0);
  return {
      {"sound", sound, soundSize},
      {"bad data in the middle", flipped(sound, sound.size() / 2, 0x55), soundSize},
      {"bad data in the first block header", flipped(sound, 2, 0x06), soundSize},
      {"no zlib header", text, 3000},
      {"a header that asks for a preset dictionary", {0x78, 0x20, 0, 0, 0, 1, 0x03, 0x00}, 10},
      {"a length symbol zlib refuses", refusedStream, 300},
      {"wrong Adler-32", flipped(sound, sound.size() - 1, 0x01), soundSize},
      {"wrong Adler-32, record shorter than the stream", flipped(sound, sound.size() - 2, 0x10),
       soundSize - 7},
      {"stream cut in half", cut(sound, sound.size() / 2), soundSize},
      {"stream cut inside its Adler-32", cut(sound, sound.size() - 2), soundSize},
      {"stream cut after its data", cut(sound, sound.size() - 4), soundSize},
      {"stream longer than its record", sound, soundSize - 1},
      {"stream shorter than its record", sound, soundSize + 1},
      {"bytes after the stream", withTail(sound, 100), soundSize},
      {"empty PackedData", {}, 5},
      stored("PackedSize one under the limit", l - 1, 2),
      stored("PackedSize at the limit", l, 3),
      stored("PackedSize one over the limit", l + 1, 4),
      damaged(stored("", l + 1, 5), "PackedSize at the limit, stream cut by one byte",
              [&](TBytes& b) { b.resize(l); }),
      damaged(stored("", l, 6), "PackedSize at the limit, wrong Adler-32",
              [&](TBytes& b) { b[l - 1] ^= 0x80; }),
      {"UnpackedSize one under the limit", ZlibCompress(zerosUnder), limit - 1},
      {"UnpackedSize at the limit", ZlibCompress(zerosLimit), limit},
      {"UnpackedSize one over the limit", ZlibCompress(zerosOver), limit + 1},
      {"UnpackedSize at the limit, stream one byte longer", ZlibCompress(zerosOver), limit},
      {"UnpackedSize over the limit, stream at it", ZlibCompress(zerosLimit), limit + 1},
      {"UnpackedSize at the limit, wrong Adler-32",
       [&] {
         TBytes z = ZlibCompress(zerosLimit);
         return flipped(z, z.size() - 1, 0x01);
       }(),
       limit},
  };
}

}  // namespace testsupport

#endif  // SFX_TESTS_SUPPORT_DAMAGED_ENTRIES_H_
