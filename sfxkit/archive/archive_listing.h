// What a self-extracting file holds, read with the stub's own reader (payload/payload_reader.h):
// its metadata, the entry headers the stub would read, why the entries end where they do, and
// the signature that signing appended.
#ifndef SFX_SFXKIT_ARCHIVE_ARCHIVE_LISTING_H_
#define SFX_SFXKIT_ARCHIVE_ARCHIVE_LISTING_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "payload/payload_reader.h"
#include "runtime/stream.h"

namespace sfxkit {

struct TListedEntry {
  std::string name;  // as stored, before "/" is mapped
  int64_t unpackedSize = 0;
  int64_t packedSize = 0;
  int64_t offset = 0;  // of the record
};

// An Authenticode certificate table at the end of the file, as signing leaves it (see
// payload/pe_image.h); tableSize is 0 when the file carries none. The signature itself is not
// checked here: that is the signing tool's job ("osslsigncode verify", "signtool verify").
struct TSignature {
  int64_t tableOffset = 0;
  int64_t tableSize = 0;
  bool Present() const { return tableSize > 0; }
};

struct TListing {
  int64_t fileSize = 0;
  TSignature signature;
  int64_t metadataOffset = 0;
  payload::TMetadata metadata;
  std::vector<TListedEntry> entries;
  // Why the entries ended before the trailer (a sentence without its full stop); empty when they
  // reach it.
  std::string earlyEnd;
};

// Reads a file's listing entry by entry, so that memory does not grow with the number of entries:
// the constructor reads the trailer and the metadata, Next gives one entry header after another
// as the stub would read them. Throws std::runtime_error with a sentence when the file cannot be
// opened, has no trailer or no metadata (the constructor), or ends inside a field (Next).
class TArchiveLister {
 public:
  explicit TArchiveLister(const std::filesystem::path& file);
  ~TArchiveLister();
  TArchiveLister(const TArchiveLister&) = delete;
  TArchiveLister& operator=(const TArchiveLister&) = delete;

  // Everything but the entries; earlyEnd is set once Next has returned false.
  const TListing& Head() const { return head_; }
  // The next entry; false after the last one.
  bool Next(TListedEntry& entry);

 private:
  std::filesystem::path file_;
  std::unique_ptr<runtime::TStream> source_;
  std::unique_ptr<payload::TPayloadReader> reader_;
  TListing head_;
  bool ended_ = false;
};

// The whole listing at once, entries included: for small files and tests.
TListing ListArchive(const std::filesystem::path& file);

// The option bits by their command-line names ("desktop-shortcut", ...).
std::vector<std::string> OptionNames(int32_t options);

TSignature FindSignature(runtime::TStream& source);
// The one sentence (without its full stop) of every command for a file that carries no payload:
// `"f.exe" is not a self-extracting file: it does not end in the "LSFX" trailer`, or for a signed
// one, that the trailer is neither at its end nor before its certificate table.
std::string NotSelfExtractingSentence(const std::filesystem::path& file,
                                      const TSignature& signature);
// The same for a payload whose trailer points at no metadata block.
std::string NoMetadataSentence(const std::filesystem::path& file, int64_t metadataOffset);
// Why the entries stopped where the reader says, as a sentence without its full stop; empty when
// they reached the trailer exactly.
std::string EntriesEndSentence(const payload::TEntriesEndInfo& end);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_ARCHIVE_ARCHIVE_LISTING_H_
