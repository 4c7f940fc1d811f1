#include "sfxkit/pack/zlib_pieces.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace sfxkit {

void ZlibHeader(int level, uint8_t out[2]) {
  // CMF: deflate with a 32 KiB window. FLEVEL as libdeflate sets it for the level (zlib, whose
  // level 7 is "slowest" already, differs there).
  const int cmf = 0x78;
  const int flevel = level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3;
  int flg = flevel << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  out[0] = static_cast<uint8_t>(cmf);
  out[1] = static_cast<uint8_t>(flg);
}

size_t DeflaterStateSize(int level) {
  // libdeflate 1.14's own figures, rounded up: 6,119 bytes for level 0, 202,759 for 1, 668,295 for
  // 2 to 9 and 9,009,543 for 10 to 12 (less where pointers are 4 bytes wide).
  if (level <= 0) return size_t{8} << 10;
  if (level == 1) return size_t{256} << 10;
  if (level <= 9) return size_t{768} << 10;
  return size_t{9} << 20;
}

TDeflater::TDeflater(int level) : level_(level) {
  if (level < kMinLevel || level > kMaxLevel) {
    throw std::invalid_argument("compression level " + std::to_string(level) + " is not one of " +
                                std::to_string(kMinLevel) + " to " + std::to_string(kMaxLevel));
  }
  compressor_ = libdeflate_alloc_compressor(level);
  if (!compressor_) throw std::bad_alloc();
}

TDeflater::~TDeflater() { libdeflate_free_compressor(compressor_); }

TDeflatedPiece TDeflater::DeflatePiece(const uint8_t* data, size_t size, bool last) {
  // Compressed into the deflater's own buffer, which covers the worst case and is kept for the
  // next piece; the piece gets only the bytes made (and room for the stored block that a piece
  // other than the last one grows by). A piece waiting for the writer so holds what it
  // compressed to, not the bound.
  output_.resize(libdeflate_deflate_compress_bound(compressor_, size));
  size_t made =
      libdeflate_deflate_compress(compressor_, data, size, output_.data(), output_.size());
  if (made == 0) throw std::runtime_error("libdeflate failed while compressing");
  TDeflatedPiece piece;
  piece.inputSize = size;
  piece.bytes.reserve(made + (last ? 0 : 5));
  piece.bytes.assign(output_.data(), output_.data() + made);
  if (!last) MakeContinuable(piece.bytes, size);
  piece.adler = static_cast<uint32_t>(adler32(1, data, static_cast<uInt>(size)));
  return piece;
}

namespace {

// A raw inflate state, freed however the walk ends.
class TRawInflater {
 public:
  TRawInflater() {
    int rc = inflateInit2(&z_, -15);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw std::runtime_error("zlib could not start inflating");
  }
  ~TRawInflater() { inflateEnd(&z_); }
  TRawInflater(const TRawInflater&) = delete;
  TRawInflater& operator=(const TRawInflater&) = delete;
  z_stream& Z() { return z_; }

 private:
  z_stream z_{};
};

[[noreturn]] void RefuseStream() {
  throw std::runtime_error("a compressed piece is not the deflate stream it should be");
}

}  // namespace

void MakeContinuable(std::vector<uint8_t>& deflated, size_t inflatedSize) {
  TRawInflater inflater;
  z_stream& z = inflater.Z();
  // Inflate needs somewhere to put the bytes, which are not looked at: a small buffer used over
  // and over (inflate keeps the window it needs itself).
  constexpr size_t kScratchSize = 64 * 1024;
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[kScratchSize]);
  z.next_in = deflated.data();
  z.avail_in = static_cast<uInt>(deflated.size());
  // With Z_BLOCK, inflate returns at every block boundary, before it reads the next header,
  // with data_type holding 128, plus 64 once the block just decoded was the final one, plus the
  // count of bits of the last byte taken that it has not used yet. The last boundary before the
  // final block is where that block starts (the first block starts at bit 0); the boundary after
  // it is where the data ends.
  uint64_t finalBlock = 0;
  uint64_t endBit = 0;
  bool ended = false;
  while (!ended) {
    if (z.avail_out == 0) {
      if (z.total_out > inflatedSize) RefuseStream();
      z.next_out = scratch.get();
      z.avail_out = static_cast<uInt>(kScratchSize);
    }
    int rc = inflate(&z, Z_BLOCK);
    if (rc != Z_OK) RefuseStream();  // the final block's end comes as a boundary first
    if (!(z.data_type & 128)) continue;
    const uint64_t bit = 8 * uint64_t{z.total_in} - static_cast<uint64_t>(z.data_type & 63);
    if (z.data_type & 64) {
      endBit = bit;
      ended = true;
    } else {
      finalBlock = bit;
    }
  }
  if (z.total_out != inflatedSize || z.total_in != deflated.size() ||
      endBit > 8 * deflated.size() || 8 * deflated.size() - endBit > 7) {
    RefuseStream();
  }
  uint8_t& header = deflated[finalBlock / 8];
  const uint8_t bfinal = static_cast<uint8_t>(1u << (finalBlock % 8));
  if (!(header & bfinal)) RefuseStream();
  header = static_cast<uint8_t>(header & ~bfinal);
  // The empty stored block's three header bits (all zero) go where the final block ended; the
  // bits after them up to the byte boundary are zero already. When fewer than three bits are
  // left in the last byte, the header spills into one more zero byte.
  const unsigned unused = static_cast<unsigned>(8 * deflated.size() - endBit);
  if (unused < 3) deflated.push_back(0x00);
  const uint8_t storedLength[4] = {0x00, 0x00, 0xFF, 0xFF};
  deflated.insert(deflated.end(), storedLength, storedLength + 4);
}

uint32_t CombineAdler(uint32_t a, uint32_t b, uint64_t bLength) {
  // Pieces are far below 2 GiB, so z_off_t holds the length even where it is 32 bits wide.
  return static_cast<uint32_t>(adler32_combine(a, b, static_cast<z_off_t>(bLength)));
}

std::vector<uint8_t> ZlibCompressInPieces(const uint8_t* data, size_t size, int level,
                                          size_t pieceSize) {
  TDeflater deflater(level);
  std::vector<uint8_t> out(2);
  ZlibHeader(level, out.data());
  uint32_t adler = 1;
  size_t offset = 0;
  do {
    size_t length = std::min(pieceSize, size - offset);
    bool last = offset + length == size;
    TDeflatedPiece piece = deflater.DeflatePiece(data + offset, length, last);
    out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
    adler = CombineAdler(adler, piece.adler, length);
    offset += length;
  } while (offset < size);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
  return out;
}

}  // namespace sfxkit
