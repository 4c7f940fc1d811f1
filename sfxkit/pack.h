// Packing: gathering the files of the sources under their stored names, refusing what would go
// wrong on Windows, and writing stub + payload with the files compressed on several threads.
#ifndef SFX_SFXKIT_PACK_H_
#define SFX_SFXKIT_PACK_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sfxkit/payload_writer.h"
#include "sfxkit/zlib_pieces.h"

namespace sfxkit {

struct TSourceFile {
  std::filesystem::path path;  // where the bytes are read from
  std::string name;            // the stored name: UTF-8, parts joined with "/"
  int64_t size = 0;
};

// What the sources hold. refusals are sentences (each names its file) that stop the pack;
// warnings are sentences that do not.
struct TScanResult {
  std::vector<TSourceFile> files;  // sorted by name, byte-wise
  std::vector<std::string> refusals;
  std::vector<std::string> warnings;
};

// A source folder gives its files (following symbolic links) named relative to it; a source file
// gives itself under its own name. Files that are equivalent to one in skip (the output being
// written) are left out.
TScanResult ScanSources(const std::vector<std::filesystem::path>& sources,
                        const std::vector<std::filesystem::path>& skip = {});

// Checks the metadata against the files: --run must name a packed file (the nearest name is
// suggested otherwise), and the texts must be fit for Windows. Returns refusal sentences.
std::vector<std::string> CheckMetadata(const TMetadata& metadata,
                                       const std::vector<TSourceFile>& files);

// Windows does not start an executable of 4 GiB or more, and Authenticode signing tools do not
// sign one above 2 GiB.
inline constexpr int64_t kMaxOutputSize = (int64_t{1} << 32) - 1;
inline constexpr int64_t kMaxSignableSize = int64_t{1} << 31;

struct TPackProgress {
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
  size_t filesDone = 0;
  size_t filesTotal = 0;
};

struct TPackSettings {
  int level = 6;
  unsigned jobs = 1;
  size_t pieceSize = kDefaultPieceSize;
  // Called on the writing thread after each piece; may be empty.
  std::function<void(const TPackProgress&)> progress;
  // Called on the writing thread after each entry with its index in files and the length of its
  // PackedData; may be empty.
  std::function<void(size_t file, int64_t packedSize)> entryWritten;
};

// Writes stub, MetadataBlock, one EntryRecord per file in the order given, and the trailer into
// sink. The bytes depend on the inputs and settings.level/pieceSize only, never on jobs. Memory
// stays within about 64 MiB of pieces in flight plus one piece a worker. Throws std::runtime_error
// (a sentence naming the file) when a file cannot be read or has changed since it was scanned, and
// (a sentence) as soon as the output would reach more than kMaxOutputSize bytes.
//
// The file ends on a multiple of kCertificateTableAlignment, so that signing it appends its
// certificate table with no padding. The slack goes into the last entry's zlib stream, as empty
// stored blocks that inflate to nothing; with no entries, as zero bytes after the stub (the
// MetadataOffset then counts them).
void WriteSelfExtractor(TByteSink& sink, const std::vector<uint8_t>& stub,
                        const TMetadata& metadata, const std::vector<TSourceFile>& files,
                        const TPackSettings& settings);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PACK_H_
