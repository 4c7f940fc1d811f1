#include "sfxkit/archive_listing.h"

#include <stdexcept>

#include "payload/pe_image.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "sfxkit/file_io.h"
#include "sfxkit/name_rules.h"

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

std::string NoTrailerReason(const TSignature& signature) {
  if (!signature.Present()) return "does not end in the \"LSFX\" trailer";
  return "holds the \"LSFX\" trailer neither at its end nor before its certificate table (at "
         "offset " +
         std::to_string(signature.tableOffset) + ")";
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

TListing ListArchive(const fs::path& file) {
  runtime::TFileStream source(PathToUtf8(file), runtime::TFileMode::kOpenRead);
  payload::TPayloadReader reader(source);
  TListing listing;
  listing.fileSize = source.Size();
  listing.signature = FindSignature(source);
  const std::string quoted = "\"" + DisplayPath(file) + "\"";
  if (!reader.ReadTrailer()) {
    throw std::runtime_error(quoted + " is not a self-extracting file: it " +
                             NoTrailerReason(listing.signature));
  }
  listing.metadataOffset = reader.MetadataOffset();
  try {
    if (!reader.ReadMetadata(listing.metadata)) {
      throw std::runtime_error(quoted + " has no metadata block (\"META\") at offset " +
                               std::to_string(listing.metadataOffset));
    }
    payload::TEntryHeader entry;
    while (reader.NextEntry(entry)) {
      listing.entries.push_back(
          {entry.storedName, entry.unpackedSize, entry.packedSize, entry.recordOffset});
      try {
        reader.RequirePackedData(entry);
      } catch (const runtime::EReadError&) {
        listing.earlyEnd = "the entry " + Quote(entry.storedName) + " at offset " +
                           std::to_string(entry.recordOffset) + " announces " +
                           std::to_string(entry.packedSize) +
                           " packed bytes, more than the file holds; the stub fails there with "
                           "\"Stream read error\"";
        return listing;
      }
      reader.SkipEntry(entry);
    }
    listing.earlyEnd = EntriesEndSentence(reader.EntriesEnd());
  } catch (const runtime::EReadError&) {
    throw std::runtime_error(quoted + " ends inside a field of its payload");
  }
  return listing;
}

}  // namespace sfxkit
