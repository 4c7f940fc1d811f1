#include "payload/payload_reader.h"

#include <cstring>
#include <new>

#include "payload/inflate_ahead.h"
#include "payload/metadata_block.h"
#include "payload/payload_format.h"
#include "payload/pe_image.h"
#include "runtime/exceptions.h"
#include "runtime/inflate_stream.h"
#include "runtime/little_endian.h"

namespace payload {

namespace {

int64_t ClampToZero(int64_t v) { return v > 0 ? v : 0; }

// UnpackedSize and PackedSize, after the name of an EntryRecord.
constexpr int kSizesBytes = 16;

}  // namespace

TPayloadReader::TPayloadReader(runtime::TStream& source) : source_(source) {}

TPayloadReader::~TPayloadReader() = default;

int64_t TPayloadReader::PayloadEnd() {
  // The one place that knows where the entries stop; everything else asks here.
  return LogicalSize() - kTrailerSize;
}

int64_t TPayloadReader::LogicalSize() { return source_.Size() - tailSize_; }

void TPayloadReader::RequireRemaining(int64_t count) {
  if (count <= 0) return;
  int64_t left = (recordSize_ >= 0 ? recordSize_ : LogicalSize()) - source_.Position();
  if (left < count) throw runtime::EReadError(runtime::kStreamReadErrorText);
}

void TPayloadReader::ReadField(void* buffer, size_t count) {
  // In a file that ends in its trailer the stream's own end is the limit; in a signed one the
  // bytes of the certificate table must not be taken for a field.
  if (tailSize_ > 0) RequireRemaining(static_cast<int64_t>(count));
  source_.ReadBuffer(buffer, count);
}

int32_t TPayloadReader::ReadInt32() {
  uint8_t b[4];
  ReadField(b, sizeof b);
  return static_cast<int32_t>(static_cast<uint32_t>(runtime::LoadLittleEndian(b, 4)));
}

int64_t TPayloadReader::ReadInt64() {
  uint8_t b[8];
  ReadField(b, sizeof b);
  return static_cast<int64_t>(runtime::LoadLittleEndian(b, 8));
}

void TPayloadReader::ReadMetadataText(int32_t length, std::string& text) {
  RequireRemaining(length);
  try {
    text.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    // Only a file of that size can ask for it, but a 32-bit process may still not hold it.
    throw runtime::EOutOfMemory(runtime::kOutOfMemoryText);
  }
  source_.ReadBuffer(text.data(), text.size());
}

bool TPayloadReader::ReadTrailerEndingAt(int64_t end) {
  int64_t trailerStart = end - kTrailerSize;
  if (trailerStart < 0) return false;
  source_.SetPosition(trailerStart + kTrailerMetadataOffsetOffset);
  uint8_t trailer[kTrailerSize];
  // The trailer is whole once the file is at least its size; a failing source still throws.
  source_.ReadBuffer(trailer, sizeof trailer);
  if (std::memcmp(trailer + kTrailerMagicOffset, kTrailerMagic, kMagicSize) != 0) return false;
  metadataOffset_ =
      static_cast<int64_t>(runtime::LoadLittleEndian(trailer + kTrailerMetadataOffsetOffset, 8));
  return true;
}

bool TPayloadReader::ReadTrailer() {
  tailSize_ = 0;
  const int64_t size = source_.Size();
  if (ReadTrailerEndingAt(size)) return true;

  TCertificateTable table;
  if (!FindCertificateTable(source_, table)) return false;
  // The padding is zeros and the trailer ends in "X", so dropping the zeros right before the
  // table finds the trailer's end whatever the padding's length was.
  int64_t end = table.offset;
  const int64_t padStart = end > kMaxSigningPadding ? end - kMaxSigningPadding : 0;
  uint8_t pad[kMaxSigningPadding];
  source_.SetPosition(padStart);
  source_.ReadBuffer(pad, static_cast<size_t>(end - padStart));
  while (end > padStart && pad[end - padStart - 1] == 0) --end;
  if (!ReadTrailerEndingAt(end)) return false;
  tailSize_ = size - end;
  return true;
}

bool TPayloadReader::ReadMetadata(TMetadata& metadata) {
  const int64_t size = LogicalSize();
  if (metadataOffset_ < 0 || metadataOffset_ >= size) return false;
  // Fewer than four bytes before the end cannot spell "META": that is missing metadata, the
  // same as an offset outside the file.
  if (size - metadataOffset_ < static_cast<int64_t>(kMagicSize)) return false;
  source_.SetPosition(metadataOffset_);
  char magic[kMagicSize];
  size_t got = 0;
  while (got < kMagicSize) {
    size_t n = source_.Read(magic + got, kMagicSize - got);
    if (n == 0) return false;
    got += n;
  }
  if (std::memcmp(magic, kMetadataMagic, kMagicSize) != 0) return false;
  TMetadata read;
  ReadMetadataFields(
      read, [this] { return ReadInt32(); },
      [this](int32_t length, std::string& text) { ReadMetadataText(length, text); });
  metadata = std::move(read);
  return true;
}

bool TPayloadReader::EndEntries(TEntriesEnd reason, int64_t offset) {
  end_.reason = reason;
  end_.offset = offset;
  return false;
}

bool TPayloadReader::NextEntry(TEntryHeader& entry) {
  // Position and size are asked afresh before each record; the record's fields are then read
  // against that size (each ask of the size is a few system calls under Wine).
  checkedDataOffset_ = -1;
  const int64_t offset = source_.Position();
  end_.payloadEnd = PayloadEnd();
  struct TRecordSize {
    int64_t& size;
    ~TRecordSize() { size = -1; }
  } recordSize{recordSize_};
  recordSize_ = end_.payloadEnd + kTrailerSize;
  if (!(offset < end_.payloadEnd)) {
    return EndEntries(
        offset == end_.payloadEnd ? TEntriesEnd::kComplete : TEntriesEnd::kIntoTrailer, offset);
  }
  int32_t nameLength = ReadInt32();
  end_.nameLength = nameLength;
  if (nameLength < kMinNameLength || nameLength > kMaxNameLength) {
    return EndEntries(TEntriesEnd::kBadNameLength, offset);
  }
  RequireRemaining(nameLength);
  // The name and the two sizes after it come in one read; they fail where reading them one by one
  // would, with the same error.
  const size_t nameSize = static_cast<size_t>(nameLength);
  if (tailSize_ > 0) RequireRemaining(nameLength + kSizesBytes);
  std::string stored(nameSize + kSizesBytes, '\0');
  source_.ReadBuffer(stored.data(), stored.size());
  const auto* sizes = reinterpret_cast<const uint8_t*>(stored.data() + nameSize);
  int64_t unpackedSize = static_cast<int64_t>(runtime::LoadLittleEndian(sizes, 8));
  int64_t packedSize = static_cast<int64_t>(runtime::LoadLittleEndian(sizes + 8, 8));
  stored.resize(nameSize);
  std::string name = MapEntryName(stored);
  if (TNameRefusal why = WhyEntryNameRefused(name); why != TNameRefusal::kNone) {
    end_.storedName = std::move(stored);
    end_.refusal = why;
    return EndEntries(TEntriesEnd::kRefusedName, offset);
  }
  entry.name = std::move(name);
  entry.storedName = std::move(stored);
  entry.unpackedSize = unpackedSize;
  entry.packedSize = packedSize;
  entry.recordOffset = offset;
  entry.dataOffset = source_.Position();
  return true;
}

void TPayloadReader::RequirePackedData(const TEntryHeader& entry) {
  checkedDataOffset_ = -1;
  int64_t packed = ClampToZero(entry.packedSize);
  int64_t size = LogicalSize();
  if (entry.dataOffset > size || size - entry.dataOffset < packed) {
    throw runtime::EReadError(runtime::kStreamReadErrorText);
  }
  checkedDataOffset_ = entry.dataOffset;
  checkedPackedSize_ = entry.packedSize;
}

void TPayloadReader::PositionAfter(const TEntryHeader& entry) {
  int64_t packed = ClampToZero(entry.packedSize);
  int64_t next = entry.dataOffset > INT64_MAX - packed ? INT64_MAX : entry.dataOffset + packed;
  source_.SetPosition(next);
}

void TPayloadReader::SkipEntry(const TEntryHeader& entry) {
  checkedDataOffset_ = -1;
  PositionAfter(entry);
}

bool TPayloadReader::ExtractWhole(const TEntryHeader& entry, TEntryTarget& target,
                                  int64_t& written) {
  if (entry.packedSize > wholeInflateLimit_ || entry.unpackedSize > wholeInflateLimit_) {
    return false;
  }
  size_t produced = 0;
  if (entry.unpackedSize < kInflateAheadMinimum) {
    // Handing a small entry over costs more than inflating it; the workers go on meanwhile.
    InflateAhead();
    if (!InflateWhole(entry, produced)) return false;
  } else {
    // Inflated on a worker: ahead, while the entries before it were written, or else now, with
    // reading ahead started over from its record.
    if (!ahead_ || !ahead_->Take(entry, inflatedBuffer_, inflatedCapacity_, produced)) {
      aheadFrom_ = entry.recordOffset;
      InflateAhead();
      if (!ahead_ || !ahead_->Take(entry, inflatedBuffer_, inflatedCapacity_, produced)) {
        return false;
      }
    }
    // The entries after this one inflate while it is written.
    InflateAhead();
  }
  // In the pieces the streaming way writes, so that a target that fails part way (a full disk)
  // holds the same bytes either way.
  runtime::TStream& stream = target.Open(true);
  written = 0;
  while (static_cast<size_t>(written) < produced) {
    size_t piece = produced - static_cast<size_t>(written);
    if (piece > kInflateChunkSize) piece = kInflateChunkSize;
    stream.WriteBuffer(inflatedBuffer_.get() + written, piece);
    written += static_cast<int64_t>(piece);
  }
  return true;
}

bool TPayloadReader::InflateWhole(const TEntryHeader& entry, size_t& produced) {
  const size_t packed = static_cast<size_t>(ClampToZero(entry.packedSize));
  const size_t unpacked = static_cast<size_t>(entry.unpackedSize);
  if (!wholeInflater_) {
    wholeInflater_.reset(new (std::nothrow) runtime::TWholeInflater);
    if (!wholeInflater_) return false;
  }
  // One byte more than the record asks for: an empty PackedData still has a buffer.
  if (!ReserveWholeBuffer(packedBuffer_, packedCapacity_, packed + 1, kInflateAheadMinimum + 1) ||
      !ReserveWholeBuffer(inflatedBuffer_, inflatedCapacity_, unpacked,
                          static_cast<size_t>(wholeInflateLimit_))) {
    return false;
  }
  try {
    source_.SetPosition(entry.dataOffset);
    if (!ReadWhole(packedBuffer_.get(), packed)) return false;
  } catch (const runtime::Exception&) {
    // The streaming way reads the same bytes and meets the same failure where zlib would.
    return false;
  }
  return wholeInflater_->Inflate(packedBuffer_.get(), packed, inflatedBuffer_.get(), unpacked,
                                 produced);
}

bool TPayloadReader::ReadWhole(uint8_t* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    size_t n = source_.Read(buffer + got, count - got);
    if (n == 0) return false;
    got += n;
  }
  return true;
}

void TPayloadReader::InflateAhead() noexcept {
  if (aheadFrom_ < 0) return;
  if (!ahead_) {
    ahead_.reset(new (std::nothrow) TInflateAhead);
    if (!ahead_) return;
  }
  // Only records and data that lie wholly before the trailer (as NextEntry last found it) are
  // read ahead; at whatever is odd about a record, reading ahead stops, and NextEntry and
  // ExtractEntry meet it in their turn. A few records a call, so that a run of empty entries is
  // not all read at once.
  const int64_t payloadEnd = end_.payloadEnd;
  const int64_t limit = wholeInflateLimit_;
  const int64_t from = aheadFrom_;
  aheadFrom_ = -1;
  try {
    int64_t record = from;
    for (int looked = 0; ahead_->HasRoom() && looked < 16; ++looked) {
      const int64_t at = record;
      if (at > payloadEnd - 4) return;
      uint8_t field[kSizesBytes];
      source_.SetPosition(at);
      if (!ReadWhole(field, 4)) return;
      const int32_t nameLength =
          static_cast<int32_t>(static_cast<uint32_t>(runtime::LoadLittleEndian(field, 4)));
      if (nameLength < kMinNameLength || nameLength > kMaxNameLength) return;
      // The name is NextEntry's business; the two sizes after it are read here.
      const int64_t dataOffset = at + kEntryFixedSize + nameLength;
      if (dataOffset > payloadEnd) return;
      source_.SetPosition(dataOffset - kSizesBytes);
      if (!ReadWhole(field, kSizesBytes)) return;
      const int64_t unpacked = static_cast<int64_t>(runtime::LoadLittleEndian(field, 8));
      const int64_t packed = static_cast<int64_t>(runtime::LoadLittleEndian(field + 8, 8));
      if (packed < 0 || packed > payloadEnd - dataOffset) return;
      record = dataOffset + packed;
      // An entry that is empty, small or streamed is passed over; the workers go on with the
      // ones after it.
      if (unpacked < kInflateAheadMinimum || unpacked > limit || packed > limit) continue;
      uint8_t* buffer =
          ahead_->PackedBuffer(static_cast<size_t>(packed), static_cast<size_t>(limit));
      source_.SetPosition(dataOffset);
      if (!buffer || !ReadWhole(buffer, static_cast<size_t>(packed)) ||
          !ahead_->Start(dataOffset, static_cast<size_t>(packed), static_cast<size_t>(unpacked),
                         static_cast<size_t>(limit))) {
        return;
      }
    }
    aheadFrom_ = record;
  } catch (const runtime::Exception&) {
    // NextEntry and ExtractEntry read the same bytes again and report what fails.
  }
}

int64_t TPayloadReader::ExtractStreaming(const TEntryHeader& entry, runtime::TStream& target) {
  int64_t written = 0;
  if (!copyBuffer_) {
    copyBuffer_.reset(new (std::nothrow) uint8_t[kInflateChunkSize]);
    if (!copyBuffer_) throw runtime::EOutOfMemory(runtime::kOutOfMemoryText);
  }
  source_.SetPosition(entry.dataOffset);
  runtime::TInflateStream inflater(source_, entry.packedSize);
  int64_t remaining = entry.unpackedSize;
  while (remaining > 0) {
    size_t want = remaining < static_cast<int64_t>(kInflateChunkSize)
                      ? static_cast<size_t>(remaining)
                      : kInflateChunkSize;
    size_t got = inflater.Read(copyBuffer_.get(), want);
    if (got == 0) break;
    target.WriteBuffer(copyBuffer_.get(), got);
    written += static_cast<int64_t>(got);
    remaining -= static_cast<int64_t>(got);
  }
  // A damaged tail or a wrong Adler-32 is reported rather than extracted as if sound; a
  // stream that would give more than UnpackedSize fails at its first extra byte instead of
  // being inflated to its end, however far that is.
  inflater.RequireEnd();
  return written;
}

int64_t TPayloadReader::ExtractEntry(const TEntryHeader& entry, runtime::TStream& target) {
  class TThere : public TEntryTarget {
   public:
    explicit TThere(runtime::TStream& stream) : stream_(stream) {}
    runtime::TStream& Open(bool) override { return stream_; }

   private:
    runtime::TStream& stream_;
  } there(target);
  return ExtractEntry(entry, there);
}

int64_t TPayloadReader::ExtractEntry(const TEntryHeader& entry, TEntryTarget& target) {
  // An entry whose data the caller has just checked (the run does, before it creates the file)
  // is not checked twice.
  const bool checked =
      checkedDataOffset_ == entry.dataOffset && checkedPackedSize_ == entry.packedSize;
  if (!checked) RequirePackedData(entry);
  checkedDataOffset_ = -1;
  int64_t written = 0;
  try {
    if (entry.unpackedSize <= 0) {
      target.Open(true);
    } else if (!ExtractWhole(entry, target, written)) {
      written = ExtractStreaming(entry, target.Open(false));
    }
  } catch (...) {
    PositionAfter(entry);
    throw;
  }
  PositionAfter(entry);
  return written;
}

}  // namespace payload
