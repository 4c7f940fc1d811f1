#include "sfxkit/archive_reader.h"

#include <zlib.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "payload/payload_format.h"
#include "payload/pe_image.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "sfxkit/file_io.h"
#include "sfxkit/name_rules.h"

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

std::string Quote(std::string_view name) { return "\"" + DisplayText(name) + "\""; }

// The stored name of the record at offset, as its bytes are in the file (the reader hands out
// the mapped one).
std::string StoredName(runtime::TStream& source, const payload::TEntryHeader& entry,
                       int64_t recordOffset) {
  int64_t length = entry.dataOffset - recordOffset - payload::kEntryFixedSize;
  std::string name(static_cast<size_t>(length), '\0');
  int64_t back = source.Position();
  source.SetPosition(recordOffset + 4);
  source.ReadBuffer(name.data(), name.size());
  source.SetPosition(back);
  return name;
}

// Why the entries stopped at offset before the trailer: a NameLength out of range or a refused
// name. Reads only the record's first fields.
std::string WhyEntriesEnd(runtime::TStream& source, int64_t offset, int64_t payloadEnd) {
  source.SetPosition(offset);
  uint8_t b[4];
  if (source.Read(b, 4) != 4) return "the file ends inside the record";
  int32_t length = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 |
                                        uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
  std::string rest = "; the stub stops reading there and ignores the " +
                     std::to_string(payloadEnd - offset) + " bytes up to the trailer";
  if (length < payload::kMinNameLength || length > payload::kMaxNameLength) {
    return "its name length is " + std::to_string(length) + ", outside 1 to 4096" + rest;
  }
  std::string name(static_cast<size_t>(length), '\0');
  name.resize(source.Read(name.data(), name.size()));
  return "its name " + Quote(name) + " would land outside the target folder" + rest;
}

struct TInflateCheck {
  std::string problem;
  int64_t inflated = 0;
};

// Inflates packed bytes of the source from its position, counting the output and checking that
// the zlib stream ends exactly where the packed data does.
TInflateCheck CheckPackedData(runtime::TStream& source, int64_t packed, int64_t expected) {
  TInflateCheck check;
  z_stream z{};
  if (inflateInit2(&z, payload::kZlibWindowBits) != Z_OK) throw std::bad_alloc();
  std::unique_ptr<uint8_t[]> in(new uint8_t[payload::kInflateChunkSize]);
  std::unique_ptr<uint8_t[]> out(new uint8_t[payload::kInflateChunkSize]);
  int64_t left = packed;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (left == 0) break;
      size_t want = static_cast<size_t>(std::min<int64_t>(left, payload::kInflateChunkSize));
      size_t got = source.Read(in.get(), want);
      if (got == 0) break;
      left -= static_cast<int64_t>(got);
      z.next_in = in.get();
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = out.get();
    z.avail_out = static_cast<uInt>(payload::kInflateChunkSize);
    status = inflate(&z, Z_NO_FLUSH);
    check.inflated += static_cast<int64_t>(payload::kInflateChunkSize - z.avail_out);
    if (status == Z_NEED_DICT) {
      check.problem = "asks for a preset dictionary";
      break;
    }
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      check.problem =
          std::string("does not inflate (zlib: ") + (z.msg ? z.msg : "data error") + ")";
      break;
    }
  }
  int64_t unused = left + z.avail_in;
  inflateEnd(&z);
  if (!check.problem.empty()) return check;
  if (status != Z_STREAM_END) {
    check.problem = "is cut short: its zlib stream does not end within the packed size";
  } else if (check.inflated != expected) {
    check.problem = "inflates to " + std::to_string(check.inflated) +
                    " bytes, but its record says " + std::to_string(expected);
  } else if (unused > 0) {
    check.problem = "has " + std::to_string(unused) + " bytes after the end of its zlib stream";
  }
  return check;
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

}  // namespace

std::vector<std::string> OptionNames(int32_t options) {
  std::vector<std::string> names;
  if (options & payload::OPT_DESKTOP_SHORTCUT) names.push_back("desktop-shortcut");
  if (options & payload::OPT_STARTMENU_SHORTCUT) names.push_back("start-menu-shortcut");
  if (options & payload::OPT_RUN_AFTER) names.push_back("run-after");
  return names;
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
    while (true) {
      int64_t offset = source.Position();
      payload::TEntryHeader entry;
      if (!reader.NextEntry(entry)) {
        int64_t end = reader.PayloadEnd();
        if (offset < end)
          listing.earlyEnd = "the entry at offset " + std::to_string(offset) + ": " +
                             WhyEntriesEnd(source, offset, end);
        break;
      }
      listing.entries.push_back(
          {StoredName(source, entry, offset), entry.unpackedSize, entry.packedSize, offset});
      reader.SkipEntry(entry);
    }
  } catch (const runtime::EReadError&) {
    throw std::runtime_error(quoted + " ends inside a field of its payload");
  }
  return listing;
}

TVerifyReport VerifyArchive(const fs::path& file) {
  runtime::TFileStream source(PathToUtf8(file), runtime::TFileMode::kOpenRead);
  payload::TPayloadReader reader(source);
  TVerifyReport report;
  report.signature = FindSignature(source);
  auto& problems = report.problems;
  if (!reader.ReadTrailer()) {
    problems.push_back("the file " + NoTrailerReason(report.signature) +
                       ": it is not a self-extracting file.");
    return report;
  }
  payload::TMetadata metadata;
  try {
    if (!reader.ReadMetadata(metadata)) {
      problems.push_back("there is no metadata block (\"META\") at offset " +
                         std::to_string(reader.MetadataOffset()) + ".");
      return report;
    }
  } catch (const runtime::EReadError&) {
    problems.push_back("the file ends inside the metadata block.");
    return report;
  }
  const int64_t payloadEnd = reader.PayloadEnd();
  // In a signed file the payload ends where the certificate table's padding begins.
  const int64_t fileSize = reader.LogicalSize();
  std::map<std::string, std::string> keys;
  while (true) {
    int64_t offset = source.Position();
    if (offset > payloadEnd) {
      problems.push_back("the last entry runs " + std::to_string(offset - payloadEnd) +
                         " bytes into the trailer.");
      break;
    }
    payload::TEntryHeader entry;
    try {
      if (!reader.NextEntry(entry)) {
        if (offset < payloadEnd) {
          problems.push_back("the entry at offset " + std::to_string(offset) + ": " +
                             WhyEntriesEnd(source, offset, payloadEnd) + ".");
        }
        break;
      }
    } catch (const runtime::EReadError&) {
      problems.push_back("the file ends inside the entry record at offset " +
                         std::to_string(offset) + ".");
      break;
    }
    const std::string stored = StoredName(source, entry, offset);
    const std::string what = "the entry " + Quote(stored) + " at offset " + std::to_string(offset);
    std::string slashed = entry.name;
    for (char& c : slashed) {
      if (c == '\\') c = '/';
    }
    if (std::string why = WhyNameRefused(slashed); !why.empty()) {
      problems.push_back(what + ": the name " + why + ", so Windows cannot create it faithfully.");
    }
    auto [it, fresh] = keys.emplace(CollisionKey(slashed), stored);
    if (!fresh) {
      problems.push_back(what + ": it is the same file on Windows as " + Quote(it->second) +
                         ", which it replaces.");
    }
    if (entry.unpackedSize < 0) {
      problems.push_back(what + ": its unpacked size is negative (" +
                         std::to_string(entry.unpackedSize) + ").");
    }
    if (entry.packedSize < 0) {
      problems.push_back(what + ": its packed size is negative (" +
                         std::to_string(entry.packedSize) + ").");
    }
    const int64_t packed = entry.packedSize > 0 ? entry.packedSize : 0;
    if (entry.dataOffset > fileSize || fileSize - entry.dataOffset < packed) {
      problems.push_back(what + ": the file ends inside its packed data (" +
                         std::to_string(packed) + " bytes are announced).");
      break;
    }
    try {
      TInflateCheck check = CheckPackedData(source, packed, entry.unpackedSize);
      if (!check.problem.empty()) problems.push_back(what + ": its data " + check.problem + ".");
      ++report.files;
      report.bytes += check.inflated;
    } catch (const runtime::Exception& e) {
      problems.push_back(what + ": reading its data failed (" + e.Message() + ").");
      break;
    }
    reader.SkipEntry(entry);
  }
  return report;
}

size_t ExtractArchive(const fs::path& file, const fs::path& dir,
                      const std::function<void(const std::string&)>& onFile) {
  runtime::TFileStream source(PathToUtf8(file), runtime::TFileMode::kOpenRead);
  payload::TPayloadReader reader(source);
  const std::string quoted = "\"" + DisplayPath(file) + "\"";
  if (!reader.ReadTrailer()) {
    throw std::runtime_error(
        quoted + " is not a self-extracting file: it does not end in the \"LSFX\" trailer");
  }
  payload::TMetadata metadata;
  if (!reader.ReadMetadata(metadata)) {
    throw std::runtime_error(quoted + " has no metadata block (\"META\")");
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  size_t count = 0;
  while (true) {
    int64_t offset = source.Position();
    payload::TEntryHeader entry;
    if (!reader.NextEntry(entry)) break;
    reader.RequirePackedData(entry);
    const std::string stored = StoredName(source, entry, offset);
    // The mapped name has "\" between its parts; the reader has refused "..", a leading "\"
    // and ":". Empty and "." parts name the folder they are in, as on Windows.
    fs::path target = dir;
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
      size_t end = entry.name.find('\\', start);
      parts.push_back(entry.name.substr(start, end == std::string::npos ? end : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    const std::string leaf = parts.back();
    parts.pop_back();
    for (const std::string& part : parts) {
      if (part.empty() || part == ".") continue;
      target /= PathFromUtf8(part);
      fs::file_status status = fs::symlink_status(target, ec);
      if (fs::is_symlink(status)) {
        throw std::runtime_error("not extracting " + Quote(stored) + ": \"" + DisplayPath(target) +
                                 "\" is a symbolic link");
      }
      if (!fs::exists(status)) fs::create_directory(target, ec);
    }
    if (leaf.empty() || leaf == ".") {
      throw std::runtime_error("cannot create a file for " + Quote(stored) +
                               ": the name ends in a separator");
    }
    target /= PathFromUtf8(leaf);
    // A link already there is replaced, not written through.
    if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
    {
      runtime::TFileStream out(PathToUtf8(target), runtime::TFileMode::kCreate);
      reader.ExtractEntry(entry, out);
    }
    ++count;
    if (onFile) onFile(stored);
  }
  return count;
}

}  // namespace sfxkit
