// Reads the payload of a self-extracting file (see payload_format.h) field by field from a
// stream: the trailer, the metadata block, then one entry record after another, each entry's
// data inflated into a target stream.
//
// Contracts shared by every call:
// - The source stream must outlive the reader. The reader owns nothing of it but moves its
//   position; nobody else may move it between calls.
// - Calls come in file order: ReadTrailer, ReadMetadata, then NextEntry and, for each entry it
//   gives, RequirePackedData and ExtractEntry (or SkipEntry).
// - A field that the file ends inside, and a length larger than what the file still holds, is
//   EReadError "Stream read error"; the length is checked before anything is allocated for it.
// - Corrupt packed data is Edecompressionerror with zlib's text. A failing target stream is
//   EWriteError "Stream write error". A metadata string the process cannot hold is
//   EOutOfMemory, as is a failed allocation of the reader's own buffers. Apart from these the
//   reader throws nothing; the streams it is given may add their own failures.
// - The ordinary ends (no trailer, no metadata, end of the entries) are results, not errors.
#ifndef SFX_PAYLOAD_PAYLOAD_READER_H_
#define SFX_PAYLOAD_PAYLOAD_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "payload/entry_name.h"
#include "payload/metadata_block.h"
#include "payload/payload_format.h"
#include "runtime/stream.h"
#include "runtime/whole_inflate.h"

namespace payload {

class TInflateAhead;

struct TEntryHeader {
  std::string name;        // mapped: every "/" turned into "\"
  std::string storedName;  // as the file holds it
  int64_t unpackedSize = 0;
  int64_t packedSize = 0;
  int64_t recordOffset = 0;  // where the EntryRecord starts in the source
  int64_t dataOffset = 0;    // where PackedData starts in the source
};

// Why NextEntry gave no further entry.
enum class TEntriesEnd {
  kNotYet,         // NextEntry has not returned false
  kComplete,       // the records end exactly where the trailer begins
  kIntoTrailer,    // the last record's PackedData runs into the trailer (or beyond)
  kBadNameLength,  // a NameLength outside 1 to 4096
  kRefusedName,    // a name the entry rule refuses (payload/entry_name.h)
};

struct TEntriesEndInfo {
  TEntriesEnd reason = TEntriesEnd::kNotYet;
  int64_t offset = 0;                          // of the record that was not read, or of the trailer
  int64_t payloadEnd = 0;                      // where the trailer begins
  int32_t nameLength = 0;                      // kBadNameLength, kRefusedName
  std::string storedName;                      // kRefusedName
  TNameRefusal refusal = TNameRefusal::kNone;  // kRefusedName
};

// Where ExtractEntry puts an entry's bytes: a stream, asked for once the reader knows whether
// they are already checked.
class TEntryTarget {
 public:
  virtual ~TEntryTarget() = default;
  // Called once an entry, checked when the bytes inflated whole and their check value held;
  // what it throws (a file that cannot be created) ends the entry.
  virtual runtime::TStream& Open(bool checked) = 0;
};

class TPayloadReader {
 public:
  explicit TPayloadReader(runtime::TStream& source);
  ~TPayloadReader();
  TPayloadReader(const TPayloadReader&) = delete;
  TPayloadReader& operator=(const TPayloadReader&) = delete;

  // Reads the trailer at the end of the file. When the last 12 bytes are not a trailer, looks for
  // one before the file's certificate table (present, non-empty and ending at the end of the
  // file) and the zero padding of at most kMaxSigningPadding bytes before the table. False when
  // neither holds "LSFX" (a file shorter than the trailer included): the file carries no payload.
  bool ReadTrailer();
  // Positions at the metadata offset of the trailer and reads the metadata block into metadata.
  // False when there is no "META" there (an offset outside the file included); metadata is then
  // untouched. After true, the position stands at the first entry record.
  bool ReadMetadata(TMetadata& metadata);
  // Reads the next entry record's header into entry and leaves the position at its PackedData.
  // False when the entries are complete (the position has reached the end of the payload), or
  // when the record's NameLength is out of range or its name is refused: no further entries
  // are read then, and this is not an error. EntriesEnd() then says which it was.
  bool NextEntry(TEntryHeader& entry);
  const TEntriesEndInfo& EntriesEnd() const { return end_; }
  // Throws EReadError "Stream read error" unless the file still holds entry.packedSize bytes
  // from entry.dataOffset. Call before creating anything for the entry.
  void RequirePackedData(const TEntryHeader& entry);
  // Inflates the entry's PackedData into target, written in pieces of at most
  // kInflateChunkSize bytes, until entry.unpackedSize bytes have been written or the zlib
  // stream has ended; then runs the stream on to its end so that a bad check value fails, but
  // the first byte it would give beyond unpackedSize is Edecompressionerror "data error": a
  // stream holding more than its record says costs at most one more piece of work, whatever it
  // would inflate to. Nothing is inflated when unpackedSize is 0 or less. Returns the count of
  // bytes written. Afterwards, also after an exception, the reader stands at the next record
  // whatever the inflater consumed. Calls RequirePackedData itself, unless the last call of the
  // reader was RequirePackedData for this entry.
  //
  // Two ways, one result. An entry whose PackedSize and UnpackedSize are both at most
  // WholeInflateLimit() is read whole and inflated in one call (runtime/whole_inflate.h) into a
  // buffer (from kInflateAheadMinimum on, on a worker thread while the entries before it are
  // written: payload/inflate_ahead.h), and written only once that has succeeded; when it fails in any way (bad data,
  // a wrong Adler-32, a stream cut short or longer than the record, a read error, no memory or
  // thread), nothing has been written yet and the entry is inflated again the other way. That
  // way, used for every larger entry, streams with zlib from the source
  // (runtime/inflate_stream.h), so that memory does not depend on the entry's size. Every error,
  // its text and the bytes written before it are therefore the streaming way's.
  //
  // target is asked for the stream when the bytes are about to come: after the whole entry
  // checked out (checked), or before the streaming way begins (unchecked); an empty entry is
  // checked, there being nothing to check.
  int64_t ExtractEntry(const TEntryHeader& entry, TEntryTarget& target);
  // The same into a stream that is there already.
  int64_t ExtractEntry(const TEntryHeader& entry, runtime::TStream& target);
  // The largest PackedSize and UnpackedSize an entry may have to be inflated whole; 0 or less
  // streams every entry. The whole-entry buffers (twice the limit for each worker, and once more
  // for the entry being written) are kept for the next entry and freed with the reader.
  int64_t WholeInflateLimit() const { return wholeInflateLimit_; }
  void SetWholeInflateLimit(int64_t limit) { wholeInflateLimit_ = limit; }
  // Positions at the next record without inflating.
  void SkipEntry(const TEntryHeader& entry);

  // Where the entries end and the trailer begins: LogicalSize() less the trailer. The only place
  // that knows it; the checks of what the file still holds use LogicalSize() itself.
  int64_t PayloadEnd();
  // The size of the file as the payload sees it: the stream's size (asked afresh) less TailSize().
  int64_t LogicalSize();
  // The bytes after the trailer that ReadTrailer found: a certificate table and the padding
  // before it; 0 for a file that ends in its trailer.
  int64_t TailSize() const { return tailSize_; }
  int64_t MetadataOffset() const { return metadataOffset_; }

 private:
  // Reads the trailer that ends at end; false unless it holds "LSFX".
  bool ReadTrailerEndingAt(int64_t end);
  // ReadBuffer, bounded by the logical end of a signed file.
  void ReadField(void* buffer, size_t count);
  int32_t ReadInt32();
  int64_t ReadInt64();
  // The length bytes of a metadata string (length above 0) into text.
  void ReadMetadataText(int32_t length, std::string& text);
  // Throws EReadError unless the file holds count more bytes from the current position.
  void RequireRemaining(int64_t count);
  void PositionAfter(const TEntryHeader& entry);
  // The whole-entry way of ExtractEntry: true with written set once the entry is in target,
  // false (nothing written) when the entry must be streamed. Throws only what target throws.
  bool ExtractWhole(const TEntryHeader& entry, TEntryTarget& target, int64_t& written);
  // count bytes from the position into buffer; false when the source ends first.
  bool ReadWhole(uint8_t* buffer, size_t count);
  // A small entry read whole and inflated here into inflatedBuffer_ (produced bytes); false when
  // it must be streamed. Throws nothing of its own.
  bool InflateWhole(const TEntryHeader& entry, size_t& produced);
  // Reads the records from aheadFrom_ on and the packed data of those inflated whole, and starts
  // inflating them on the workers (payload/inflate_ahead.h) while one is free. Moves the
  // position; the caller positions afterwards.
  void InflateAhead() noexcept;
  // The streaming way.
  int64_t ExtractStreaming(const TEntryHeader& entry, runtime::TStream& target);

  bool EndEntries(TEntriesEnd reason, int64_t offset);

  runtime::TStream& source_;
  TEntriesEndInfo end_;
  int64_t metadataOffset_ = -1;
  int64_t tailSize_ = 0;
  // The logical size that the record NextEntry reads is read against; -1 outside it.
  int64_t recordSize_ = -1;
  // The entry that RequirePackedData last found whole, until the next read; -1 for none.
  int64_t checkedDataOffset_ = -1;
  int64_t checkedPackedSize_ = 0;
  std::unique_ptr<uint8_t[]> copyBuffer_;
  int64_t wholeInflateLimit_ = kWholeInflateLimit;
  // The whole-entry way: the inflated bytes of the entry being written (swapped in from the
  // workers, or inflated here when small), and the workers.
  std::unique_ptr<uint8_t[]> packedBuffer_, inflatedBuffer_;
  size_t packedCapacity_ = 0, inflatedCapacity_ = 0;
  std::unique_ptr<runtime::TWholeInflater> wholeInflater_;
  std::unique_ptr<TInflateAhead> ahead_;  // made with the first entry inflated whole
  int64_t aheadFrom_ = -1;                // the record where reading ahead goes on; -1: stopped
};

}  // namespace payload

#endif  // SFX_PAYLOAD_PAYLOAD_READER_H_
