#include "sfxkit/archive/archive_listing.h"

#include <stdexcept>

#include "payload/pe_image.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "sfxkit/pack/name_rules.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/paths.h"

namespace fs = std::filesystem;

namespace sfxkit {

namespace {

std::string Quote(std::string_view name) { return "\"" + DisplayText(name) + "\""; }

}  // namespace

std::vector<std::string> OptionNames(int32_t options) {
  std::vector<std::string> names;
  if (options & payload::OPT_DESKTOP_SHORTCUT) names.push_back("desktop-shortcut");
  if (options & payload::OPT_STARTMENU_SHORTCUT) names.push_back("start-menu-shortcut");
  if (options & payload::OPT_RUN_AFTER) names.push_back("run-after");
  return names;
}

TSignature FindSignature(runtime::TStream& source) {
  TSignature signature;
  payload::TCertificateTable table;
  if (payload::FindCertificateTable(source, table)) {
    signature.tableOffset = table.offset;
    signature.tableSize = table.size;
  }
  return signature;
}

std::string NotSelfExtractingSentence(const fs::path& file, const TSignature& signature) {
  const std::string start = Quoted(file) + " is not a self-extracting file: it ";
  if (!signature.Present()) return start + "does not end in the \"LSFX\" trailer";
  return start +
         "holds the \"LSFX\" trailer neither at its end nor before its certificate table (at "
         "offset " +
         std::to_string(signature.tableOffset) + ")";
}

std::string NoMetadataSentence(const fs::path& file, int64_t metadataOffset) {
  return Quoted(file) + " has no metadata block (\"META\") at offset " +
         std::to_string(metadataOffset) + ", where its trailer points";
}

std::string EntriesEndSentence(const payload::TEntriesEndInfo& end) {
  using payload::TEntriesEnd;
  const std::string where = "the entry at offset " + std::to_string(end.offset);
  const std::string ignored = "; the stub stops reading there and ignores the " +
                              std::to_string(end.payloadEnd - end.offset) +
                              " bytes up to the trailer";
  switch (end.reason) {
    case TEntriesEnd::kNotYet:
    case TEntriesEnd::kComplete:
      return {};
    case TEntriesEnd::kIntoTrailer:
      return "the last entry's packed data runs " + std::to_string(end.offset - end.payloadEnd) +
             " bytes into the trailer";
    case TEntriesEnd::kBadNameLength:
      return where + ": its name length is " + std::to_string(end.nameLength) +
             ", outside 1 to 4096" + ignored;
    case TEntriesEnd::kRefusedName:
      return where + ": its name " + Quote(end.storedName) + " " + RefusalPhrase(end.refusal) +
             ignored;
  }
  return {};
}

TArchiveLister::TArchiveLister(const fs::path& file) : file_(file) {
  auto source =
      std::make_unique<runtime::TFileStream>(PathToUtf8(file), runtime::TFileMode::kOpenRead);
  head_.fileSize = source->Size();
  head_.signature = FindSignature(*source);
  source_ = std::move(source);
  reader_ = std::make_unique<payload::TPayloadReader>(*source_);
  const std::string quoted = Quoted(file);
  if (!reader_->ReadTrailer()) {
    throw std::runtime_error(NotSelfExtractingSentence(file, head_.signature));
  }
  head_.metadataOffset = reader_->MetadataOffset();
  bool found;
  try {
    found = reader_->ReadMetadata(head_.metadata);
  } catch (const runtime::EReadError&) {
    throw std::runtime_error(quoted + " ends inside a field of its payload");
  }
  if (!found) throw std::runtime_error(NoMetadataSentence(file, head_.metadataOffset));
}

TArchiveLister::~TArchiveLister() = default;

bool TArchiveLister::Next(TListedEntry& listed) {
  if (ended_) return false;
  try {
    payload::TEntryHeader entry;
    if (!reader_->NextEntry(entry)) {
      ended_ = true;
      head_.earlyEnd = EntriesEndSentence(reader_->EntriesEnd());
      return false;
    }
    listed = {entry.storedName, entry.unpackedSize, entry.packedSize, entry.recordOffset};
    try {
      reader_->RequirePackedData(entry);
    } catch (const runtime::EReadError&) {
      // What follows would be read from inside the packed data; the stub never gets there.
      ended_ = true;
      head_.earlyEnd = "the entry " + Quote(entry.storedName) + " at offset " +
                       std::to_string(entry.recordOffset) + " announces " +
                       std::to_string(entry.packedSize) +
                       " packed bytes, more than the file holds; the stub fails there with "
                       "\"Stream read error\"";
      return true;
    }
    reader_->SkipEntry(entry);
    return true;
  } catch (const runtime::EReadError&) {
    throw std::runtime_error(Quoted(file_) + " ends inside a field of its payload");
  }
}

TListing ListArchive(const fs::path& file) {
  TArchiveLister lister(file);
  std::vector<TListedEntry> entries;
  TListedEntry entry;
  while (lister.Next(entry)) entries.push_back(entry);
  TListing listing = lister.Head();
  listing.entries = std::move(entries);
  return listing;
}

}  // namespace sfxkit
