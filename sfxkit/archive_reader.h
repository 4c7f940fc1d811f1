// Reading a self-extracting file on the builder's side: listing its contents, verifying that the
// stub would extract everything exactly, and extracting it below a folder. All three read with
// the stub's own reader (payload/payload_reader.h), so they see what the stub sees.
#ifndef SFX_SFXKIT_ARCHIVE_READER_H_
#define SFX_SFXKIT_ARCHIVE_READER_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "payload/payload_reader.h"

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
  // Why the entries ended before the trailer; empty when they reach it.
  std::string earlyEnd;
};

// Reads the metadata and every entry header the stub would read. Throws std::runtime_error with a
// sentence when the file cannot be opened, has no trailer or no metadata, or ends inside a field.
TListing ListArchive(const std::filesystem::path& file);

// The option bits by their command-line names ("desktop-shortcut", ...).
std::vector<std::string> OptionNames(int32_t options);

struct TVerifyReport {
  std::vector<std::string> problems;  // one sentence each; empty when all is well
  TSignature signature;
  size_t files = 0;
  int64_t bytes = 0;
};

// Reads the whole file as the stub would and reports everything that keeps the stub from
// extracting every file exactly. Does not throw for a damaged file; only for one that cannot be
// opened.
TVerifyReport VerifyArchive(const std::filesystem::path& file);

// Extracts below dir (made when missing) with the stub's reading and name rules ("/" and "\" both
// separate parts, a refused name ends the entries), never writing outside dir: a symbolic link
// met on the way is not followed. Calls onFile with each stored name once it is written. Throws
// std::runtime_error, or the reader's exceptions with their message, as the stub would fail.
size_t ExtractArchive(const std::filesystem::path& file, const std::filesystem::path& dir,
                      const std::function<void(const std::string&)>& onFile = {});

}  // namespace sfxkit

#endif  // SFX_SFXKIT_ARCHIVE_READER_H_
