// The compression pipeline of a pack: the files' pieces read and deflated on worker threads,
// written in order by the calling thread as stub, MetadataBlock, one EntryRecord per file and the
// trailer.
#ifndef SFX_SFXKIT_PACK_PACK_PIPELINE_H_
#define SFX_SFXKIT_PACK_PACK_PIPELINE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "payload/metadata_block.h"
#include "sfxkit/pack/payload_writer.h"
#include "sfxkit/pack/source_scan.h"
#include "sfxkit/pack/zlib_pieces.h"

namespace sfxkit {

// Windows does not start an executable of 4 GiB or more, and Authenticode signing tools do not
// sign one above 2 GiB.
inline constexpr int64_t kMaxOutputSize = (int64_t{1} << 32) - 1;
inline constexpr int64_t kMaxSignableSize = int64_t{1} << 31;

struct TPackProgress {
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
  size_t filesDone = 0;
  size_t filesTotal = 0;
  int pass = 1;  // of passes: 2 for a sink that cannot go back
  int passes = 1;
};

// Where the pipeline reads the files' bytes: the files themselves (FileSourceReader), or in a
// test anything else. Read runs on the worker threads, several calls at once.
class TSourceReader {
 public:
  virtual ~TSourceReader() = default;
  // Fills buffer with size bytes of file from offset, then makes sure the file is still as the
  // scan described it. Throws, of any type, when it cannot; the pipeline hands that on.
  virtual void Read(const TSourceFile& file, int64_t offset, uint8_t* buffer,
                    size_t size) const = 0;
};

// Reads each piece through a stream opened afresh (runtime/file_stream.h) and compares the file's
// size and modification time with the scan's afterwards, so that a file that grew, shrank or was
// rewritten while the pack ran is found whichever piece sees it. Throws std::runtime_error with a
// sentence naming the file.
const TSourceReader& FileSourceReader();

struct TPackSettings {
  int level = kDefaultLevel;
  unsigned jobs = 1;
  size_t pieceSize = kDefaultPieceSize;
  // How many source bytes may be read and compressed ahead of the writer. The piece the writer
  // waits for is always taken, whatever its size, so any bound of at least 1 works.
  size_t maxBytesInFlight = size_t{64} << 20;
  // What each of jobs may add to maxBytesInFlight: its compressor and its two piece buffers.
  // Where a level's compressor needs more (levels 10 to 12), fewer threads run and fewer bytes
  // are in flight, so that the whole stays within maxBytesInFlight + jobs * memoryPerJob.
  size_t memoryPerJob = size_t{4} << 20;
  // Called on the writing thread after each piece; may be empty.
  std::function<void(const TPackProgress&)> progress;
  // Called on the writing thread after each entry with its index in files and the length of its
  // PackedData (once, also when the files are compressed twice); may be empty.
  std::function<void(size_t file, int64_t packedSize)> entryWritten;
  // Null: FileSourceReader(). Must outlive the call.
  const TSourceReader* sources = nullptr;
};

// How many threads compress and how many source bytes may be in flight, for settings; the
// pipeline's plan, which never changes the bytes written.
struct TCompressionPlan {
  unsigned threads = 1;
  size_t maxBytesInFlight = 1;
};
TCompressionPlan PlanCompression(const TPackSettings& settings);

// Writes stub, MetadataBlock, one EntryRecord per file in the order given, and the trailer into
// sink. The bytes depend on the inputs and settings.level/pieceSize only, never on jobs nor on
// maxBytesInFlight. Memory stays within about maxBytesInFlight + jobs * memoryPerJob
// (PlanCompression), however large a level's compressor.
//
// A sink that cannot go back (CanWriteAt false) gets the same bytes strictly in order: the files
// are compressed twice, the first time only to learn each entry's PackedSize.
//
// Throws, after every worker has stopped, whatever stopped it first: an exception of any type
// that reading or compressing a piece threw, as it was thrown (the source reader's, zlib's), the
// sink's, and std::runtime_error (a sentence) as soon as the output would reach more than
// kMaxOutputSize bytes.
//
// The file ends on a multiple of kCertificateTableAlignment, so that signing it appends its
// certificate table with no padding. The slack goes into the last entry's zlib stream, as empty
// stored blocks that inflate to nothing; with no entries, as zero bytes after the stub (the
// MetadataOffset then counts them).
void WriteSelfExtractor(TByteSink& sink, const std::vector<uint8_t>& stub,
                        const payload::TMetadata& metadata, const std::vector<TSourceFile>& files,
                        const TPackSettings& settings);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_PACK_PIPELINE_H_
