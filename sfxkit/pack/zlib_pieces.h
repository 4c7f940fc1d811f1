// One zlib stream made of independently deflated pieces, so that the pieces of a single large
// file can be compressed on different cores.
//
// Each piece is raw deflate data that libdeflate compresses from the piece's bytes alone (it has
// no preset dictionary; a piece of kDefaultPieceSize loses little by starting cold) and that ends
// on a byte boundary. libdeflate ends what it compresses with a final block; every piece but the
// last gets that block's BFINAL bit cleared and an empty stored block after it, which is what a
// sync flush would have written. The pieces joined, between the two-byte zlib header and the
// Adler-32 of the whole (combined from the pieces' own), form one valid RFC 1950 stream. The
// result depends only on the data, the level, the piece size and libdeflate's release, never on
// how many threads ran.
#ifndef SFX_SFXKIT_PACK_ZLIB_PIECES_H_
#define SFX_SFXKIT_PACK_ZLIB_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

namespace sfxkit {

inline constexpr size_t kDefaultPieceSize = 1u << 20;
// libdeflate's levels: 0 stores, 1 is the fastest, 12 the smallest.
inline constexpr int kMinLevel = 0;
inline constexpr int kMaxLevel = 12;
// The fastest level whose output is no larger than zlib's level 6 on the benchmark's corpora.
inline constexpr int kDefaultLevel = 2;

struct TDeflatedPiece {
  std::vector<uint8_t> bytes;
  uint32_t adler = 1;  // Adler-32 of this piece's input alone
  size_t inputSize = 0;
};

// The zlib header for a stream deflated at level (kMinLevel to kMaxLevel), with no preset
// dictionary; FLEVEL as libdeflate sets it.
void ZlibHeader(int level, uint8_t out[2]);

// At most what a libdeflate compressor for level allocates (kMinLevel to kMaxLevel): about 650 KB
// up to level 9, about 9 MB at levels 10 to 12, whose optimal parsing keeps the matches and costs
// of a whole block. The pipeline plans its threads with it.
size_t DeflaterStateSize(int level);

// A libdeflate compressor for one level, kept for every piece one thread compresses (its state
// is some hundreds of KB, more at levels 10 to 12). Throws std::bad_alloc when it cannot be had,
// std::invalid_argument for a level out of range.
class TDeflater {
 public:
  explicit TDeflater(int level);
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  int Level() const { return level_; }

  // Deflates data[0, size) as one piece: the stream's last piece when last, otherwise one that
  // the next piece continues. Throws std::bad_alloc (or std::length_error) when memory runs out,
  // std::runtime_error when the compressed piece cannot be made to continue.
  TDeflatedPiece DeflatePiece(const uint8_t* data, size_t size, bool last);

 private:
  libdeflate_compressor* compressor_ = nullptr;
  int level_;
  std::vector<uint8_t> output_;  // what libdeflate writes into, as large as the largest piece needs
};

// Turns raw deflate data that ends with its final block (and zero bits up to a byte boundary)
// into data the next piece can follow: the final block's BFINAL bit cleared and an empty,
// non-final stored block appended, so that it ends on a byte boundary. inflatedSize is what the
// data inflates to. Finds the final block by inflating the data with zlib, stopping at each
// block boundary; throws std::runtime_error when the data is not such a stream.
void MakeContinuable(std::vector<uint8_t>& deflated, size_t inflatedSize);

// Adler-32 of a followed by b, from their own values and b's length.
uint32_t CombineAdler(uint32_t a, uint32_t b, uint64_t bLength);

// The whole stream of data, piece after piece on one thread; what the parallel packer writes.
std::vector<uint8_t> ZlibCompressInPieces(const uint8_t* data, size_t size, int level,
                                          size_t pieceSize = kDefaultPieceSize);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_ZLIB_PIECES_H_
