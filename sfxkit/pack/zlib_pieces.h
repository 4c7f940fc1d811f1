// One zlib stream made of independently deflated pieces, so that the pieces of a single large
// file can be compressed on different cores.
//
// Each piece is raw deflate data primed with the 32 KiB that precede it (so the ratio stays close
// to one sequential stream) and ends on a byte boundary: a sync flush for every piece but the
// last, which finishes the stream. The pieces joined, between the two-byte zlib header and the
// Adler-32 of the whole (combined from the pieces' own), form one valid RFC 1950 stream. The
// result depends only on the data, the level and the piece size, never on how many threads ran.
#ifndef SFX_SFXKIT_PACK_ZLIB_PIECES_H_
#define SFX_SFXKIT_PACK_ZLIB_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfxkit {

inline constexpr size_t kDeflateWindow = 32768;
inline constexpr size_t kDefaultPieceSize = 1u << 20;

struct TDeflatedPiece {
  std::vector<uint8_t> bytes;
  uint32_t adler = 1;  // Adler-32 of this piece's input alone
  size_t inputSize = 0;
};

// The zlib header for a stream deflated at level (0 to 9), with no preset dictionary.
void ZlibHeader(int level, uint8_t out[2]);

// Deflates data[0, size) as one piece. dictionary holds the bytes right before it (at most the
// last 32 KiB are used; none for the first piece). Throws std::runtime_error when zlib fails and
// std::bad_alloc (or std::length_error) when memory runs out; the zlib state is freed either way.
TDeflatedPiece DeflatePiece(const uint8_t* dictionary, size_t dictionarySize, const uint8_t* data,
                            size_t size, int level, bool last);

// Adler-32 of a followed by b, from their own values and b's length.
uint32_t CombineAdler(uint32_t a, uint32_t b, uint64_t bLength);

// The whole stream of data, piece after piece on one thread; what the parallel packer writes.
std::vector<uint8_t> ZlibCompressInPieces(const uint8_t* data, size_t size, int level,
                                          size_t pieceSize = kDefaultPieceSize);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_ZLIB_PIECES_H_
