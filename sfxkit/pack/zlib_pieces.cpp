#include "sfxkit/pack/zlib_pieces.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace sfxkit {

void ZlibHeader(int level, uint8_t out[2]) {
  // CMF: deflate with a 32 KiB window. FLEVEL as zlib itself sets it for the level.
  const int cmf = 0x78;
  const int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  int flg = flevel << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  out[0] = static_cast<uint8_t>(cmf);
  out[1] = static_cast<uint8_t>(flg);
}

namespace {

// A raw deflate state, freed by deflateEnd however the piece ends (an allocation that throws
// included).
class TDeflater {
 public:
  explicit TDeflater(int level) {
    int rc = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw std::runtime_error("zlib could not start compressing");
  }
  ~TDeflater() { deflateEnd(&z_); }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  z_stream& Z() { return z_; }

 private:
  z_stream z_{};
};

}  // namespace

TDeflatedPiece DeflatePiece(const uint8_t* dictionary, size_t dictionarySize, const uint8_t* data,
                            size_t size, int level, bool last) {
  TDeflater deflater(level);
  z_stream& z = deflater.Z();
  TDeflatedPiece piece;
  piece.inputSize = size;
  if (dictionarySize > kDeflateWindow) {
    dictionary += dictionarySize - kDeflateWindow;
    dictionarySize = kDeflateWindow;
  }
  if (dictionarySize > 0 &&
      deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionarySize)) != Z_OK) {
    throw std::runtime_error("zlib failed while compressing");
  }
  // deflateBound covers Z_FINISH; a sync flush adds at most its empty stored block (5 bytes),
  // plus a margin for the bits still pending.
  piece.bytes.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = piece.bytes.data();
  z.avail_out = static_cast<uInt>(piece.bytes.size());
  int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  bool done =
      last ? status == Z_STREAM_END : (status == Z_OK && z.avail_in == 0 && z.avail_out > 0);
  if (!done) throw std::runtime_error("zlib failed while compressing");
  piece.bytes.resize(piece.bytes.size() - z.avail_out);
  piece.adler = static_cast<uint32_t>(adler32(1, data, static_cast<uInt>(size)));
  return piece;
}

uint32_t CombineAdler(uint32_t a, uint32_t b, uint64_t bLength) {
  // Pieces are far below 2 GiB, so z_off_t holds the length even where it is 32 bits wide.
  return static_cast<uint32_t>(adler32_combine(a, b, static_cast<z_off_t>(bLength)));
}

std::vector<uint8_t> ZlibCompressInPieces(const uint8_t* data, size_t size, int level,
                                          size_t pieceSize) {
  std::vector<uint8_t> out(2);
  ZlibHeader(level, out.data());
  uint32_t adler = 1;
  size_t offset = 0;
  do {
    size_t length = std::min(pieceSize, size - offset);
    bool last = offset + length == size;
    size_t dictionary = std::min(offset, kDeflateWindow);
    TDeflatedPiece piece =
        DeflatePiece(data + offset - dictionary, dictionary, data + offset, length, level, last);
    out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
    adler = CombineAdler(adler, piece.adler, length);
    offset += length;
  } while (offset < size);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
  return out;
}

}  // namespace sfxkit
