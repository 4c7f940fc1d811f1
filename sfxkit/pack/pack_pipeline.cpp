#include "sfxkit/pack/pack_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "payload/metadata_block.h"
#include "payload/pe_image.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/paths.h"

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

struct TUnit {
  size_t file;
  int64_t offset;
  size_t length;
  bool first;
  bool last;
};

// A unit's outcome as the writer takes it: the piece, or whatever its worker threw.
struct TSlot {
  std::optional<TDeflatedPiece> piece;
  std::exception_ptr error;
  bool Ready() const { return piece.has_value() || error != nullptr; }
};

// Fills buffer from the stream's position on; returns how much there was.
size_t ReadAll(runtime::TStream& in, uint8_t* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    size_t n = in.Read(buffer + got, size - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

class TFileSourceReader : public TSourceReader {
 public:
  void Read(const TSourceFile& file, int64_t offset, uint8_t* buffer, size_t size) const override {
    const std::string path = PathToUtf8(file.path);
    bool same;
    try {
      runtime::TFileStream in(path, runtime::TFileMode::kOpenRead);
      in.SetPosition(offset);
      size_t got = ReadAll(in, buffer, size);
      std::error_code ec;
      same = got == size && in.Size() == file.size &&
             fs::last_write_time(file.path, ec) == file.modified && !ec;
    } catch (const runtime::Exception& e) {
      throw std::runtime_error("cannot read " + Quoted(file.path) + " any more: " + e.Message());
    }
    if (!same) {
      throw std::runtime_error(Quoted(file.path) +
                               " changed while it was being packed: its size or modification "
                               "time is not what it was when the sources were scanned");
    }
  }
};

// Reads and deflates one unit into buffer, which the worker keeps for its next unit; runs on a
// worker thread. Every unit is read, and its file checked, even an empty one.
TDeflatedPiece CompressUnit(const TSourceReader& sources, const TSourceFile& file,
                            const TUnit& unit, TDeflater& deflater, std::vector<uint8_t>& buffer) {
  if (buffer.size() < unit.length) buffer.resize(unit.length);
  sources.Read(file, unit.offset, buffer.data(), unit.length);
  return deflater.DeflatePiece(buffer.data(), unit.length, unit.last);
}

// An empty, non-final stored deflate block: the header bits and the alignment (one zero byte),
// LEN 0 and NLEN 0xFFFF. It is what a sync flush writes, starts on a byte boundary and leaves the
// stream on one; it adds no output and so leaves the Adler-32 as it is.
constexpr uint8_t kEmptyStoredBlock[5] = {0x00, 0x00, 0x00, 0xFF, 0xFF};

// How many empty stored blocks bring a file that would end at end to a multiple of the
// alignment: 5 * count is congruent to -end modulo 8, and 5 is its own inverse modulo 8.
int EmptyBlocksToAlign(int64_t end) {
  static_assert(payload::kCertificateTableAlignment == 8);
  int missing = static_cast<int>((8 - end % 8) % 8);
  return (5 * missing) % 8;
}

[[noreturn]] void RefuseTooLarge() {
  throw std::runtime_error(
      "the self-extracting file would be 4 GiB or larger, and Windows does not start such a file");
}

// The pieces in flight between the workers and the writer, and the workers themselves, which
// stop (joined) when this object ends, however the writer leaves.
class TPieceQueue {
 public:
  TPieceQueue(const std::vector<TSourceFile>& files, const std::vector<TUnit>& units,
              const TPackSettings& settings)
      : files_(files),
        units_(units),
        sources_(settings.sources ? *settings.sources : FileSourceReader()),
        level_(settings.level),
        plan_(PlanCompression(settings)),
        // Pieces are written in order, so workers run ahead of the writer. The lead is bounded
        // by the bytes in flight rather than by a count of pieces: with a count, a run of small
        // files behind one large piece leaves most workers idle. The slots only bound the
        // bookkeeping.
        slots_(std::max<size_t>(64 * std::max(1u, settings.jobs), 64)) {
    unsigned threads =
        static_cast<unsigned>(std::min<size_t>(plan_.threads, std::max<size_t>(units.size(), 1)));
    try {
      for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error& e) {
      // The destructor does not run for an object that was never made: stop what started.
      StopWorkers();
      throw std::runtime_error("cannot start " + std::to_string(threads) +
                               " compression threads (" + e.what() + "); try fewer with --jobs");
    }
  }

  ~TPieceQueue() { StopWorkers(); }

  TPieceQueue(const TPieceQueue&) = delete;
  TPieceQueue& operator=(const TPieceQueue&) = delete;

  // The piece of unit index, which must be the one after the last one taken; rethrows what its
  // worker threw.
  TDeflatedPiece Take(size_t index) {
    TSlot slot;
    {
      std::unique_lock lock(mutex_);
      TSlot& waited = slots_[index % slots_.size()];
      resultReady_.wait(lock, [&] { return waited.Ready(); });
      slot = std::move(waited);
      waited = TSlot();
      ++consumed_;
      bytesInFlight_ -= units_[index].length;
    }
    workReady_.notify_all();
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(*slot.piece);
  }

 private:
  void StopWorkers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    workReady_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  bool MayTake() const {
    if (next_ >= consumed_ + slots_.size()) return false;
    // The piece the writer waits for is always taken, whatever its size.
    return next_ == consumed_ || bytesInFlight_ + units_[next_].length <= plan_.maxBytesInFlight;
  }

  void Work() {
    // Made by the first unit this worker takes, so that failing to get it is that unit's error.
    std::unique_ptr<TDeflater> deflater;
    std::vector<uint8_t> input;
    std::unique_lock lock(mutex_);
    while (true) {
      workReady_.wait(lock, [&] { return stop_ || next_ >= units_.size() || MayTake(); });
      if (stop_ || next_ >= units_.size()) return;
      size_t index = next_++;
      bytesInFlight_ += units_[index].length;
      lock.unlock();
      TSlot slot;
      try {
        if (!deflater) deflater = std::make_unique<TDeflater>(level_);
        slot.piece =
            CompressUnit(sources_, files_[units_[index].file], units_[index], *deflater, input);
      } catch (...) {
        slot.error = std::current_exception();
      }
      lock.lock();
      slots_[index % slots_.size()] = std::move(slot);
      resultReady_.notify_all();
    }
  }

  const std::vector<TSourceFile>& files_;
  const std::vector<TUnit>& units_;
  const TSourceReader& sources_;
  const int level_;
  const TCompressionPlan plan_;
  std::vector<TSlot> slots_;
  std::mutex mutex_;
  std::condition_variable workReady_, resultReady_;
  size_t next_ = 0, consumed_ = 0;
  size_t bytesInFlight_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;  // last: they start once everything above is set
};

void WriteInOnePass(TByteSink& sink, const std::vector<uint8_t>& stub,
                    const payload::TMetadata& metadata, const std::vector<TSourceFile>& files,
                    const TPackSettings& settings, TPackProgress progress) {
  std::vector<TUnit> units;
  progress.filesTotal = files.size();
  for (size_t i = 0; i < files.size(); ++i) {
    int64_t offset = 0;
    const int64_t size = files[i].size;
    progress.bytesTotal += size;
    do {
      size_t length = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(settings.pieceSize), size - offset));
      units.push_back(
          {i, offset, length, offset == 0, offset + static_cast<int64_t>(length) == size});
      offset += static_cast<int64_t>(length);
    } while (offset < size);
  }

  TPieceQueue queue(files, units, settings);
  sink.Write(stub.data(), stub.size());
  if (files.empty()) {
    // The whole size is known already; the zeros lie in the stub's region, which the stub never
    // reads.
    int64_t size = sink.Position() + payload::MetadataBlockSize(metadata) + payload::kTrailerSize;
    const uint8_t zeros[payload::kCertificateTableAlignment] = {};
    sink.Write(zeros, static_cast<size_t>((payload::kCertificateTableAlignment -
                                           size % payload::kCertificateTableAlignment) %
                                          payload::kCertificateTableAlignment));
  }
  TPayloadWriter writer(sink);
  writer.BeginPayload(metadata);
  uint32_t adler = 1;
  int64_t packedStart = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    TDeflatedPiece piece = queue.Take(i);
    const TUnit& unit = units[i];
    const TSourceFile& file = files[unit.file];
    if (unit.first) {
      writer.BeginEntry(file.name, file.size);
      packedStart = sink.Position();
      uint8_t header[2];
      ZlibHeader(settings.level, header);
      writer.AppendPackedData(header, 2);
      adler = 1;
    }
    if (i + 1 == units.size()) {
      // The final size is known only now: this piece, the Adler-32 and the trailer follow.
      // The pieces before ended on a byte boundary (the header, or a sync flush).
      int64_t end =
          sink.Position() + static_cast<int64_t>(piece.bytes.size()) + 4 + payload::kTrailerSize;
      for (int b = EmptyBlocksToAlign(end); b > 0; --b) {
        writer.AppendPackedData(kEmptyStoredBlock, sizeof kEmptyStoredBlock);
      }
    }
    writer.AppendPackedData(piece.bytes.data(), piece.bytes.size());
    if (sink.Position() + payload::kTrailerSize > kMaxOutputSize) RefuseTooLarge();
    adler = CombineAdler(adler, piece.adler, unit.length);
    progress.bytesDone += static_cast<int64_t>(unit.length);
    if (unit.last) {
      const uint8_t check[4] = {static_cast<uint8_t>(adler >> 24),
                                static_cast<uint8_t>(adler >> 16), static_cast<uint8_t>(adler >> 8),
                                static_cast<uint8_t>(adler)};
      writer.AppendPackedData(check, 4);
      writer.EndEntry();
      if (settings.entryWritten) settings.entryWritten(unit.file, sink.Position() - packedStart);
      ++progress.filesDone;
    }
    if (settings.progress) settings.progress(progress);
  }
  writer.Finish();
  if (sink.Position() > kMaxOutputSize) RefuseTooLarge();
}

// The first pass for a sink that cannot go back: counts the bytes and keeps what is written
// over them afterwards.
class TPatchRecorder : public TByteSink {
 public:
  struct TPatch {
    int64_t offset;
    size_t at;  // in bytes_
    size_t size;
  };

  void Write(const void*, size_t size) override { position_ += static_cast<int64_t>(size); }
  void WriteAt(int64_t offset, const void* data, size_t size) override {
    if (!patches_.empty() && offset < patches_.back().offset + int64_t(patches_.back().size)) {
      throw std::logic_error("fields are filled in out of order");
    }
    patches_.push_back({offset, bytes_.size(), size});
    auto p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  int64_t Position() const override { return position_; }

  const std::vector<TPatch>& Patches() const { return patches_; }
  const uint8_t* Bytes(const TPatch& patch) const { return bytes_.data() + patch.at; }

 private:
  int64_t position_ = 0;
  std::vector<TPatch> patches_;
  std::vector<uint8_t> bytes_;
};

// The second pass: writes straight into a sink that cannot go back, with the fields that the
// first pass saw filled in afterwards already in place.
class TPatchedSink : public TByteSink {
 public:
  TPatchedSink(TByteSink& out, const TPatchRecorder& recorded) : out_(out), recorded_(recorded) {}

  void Write(const void* data, size_t size) override {
    const auto& patches = recorded_.Patches();
    const int64_t end = position_ + static_cast<int64_t>(size);
    if (next_ < patches.size() && patches[next_].offset < end) {
      buffer_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
      for (size_t k = next_; k < patches.size() && patches[k].offset < end; ++k) {
        const auto& patch = patches[k];
        int64_t from = std::max(patch.offset, position_);
        int64_t to = std::min(patch.offset + static_cast<int64_t>(patch.size), end);
        if (to <= from) continue;
        std::memcpy(buffer_.data() + (from - position_),
                    recorded_.Bytes(patch) + (from - patch.offset), static_cast<size_t>(to - from));
      }
      data = buffer_.data();
    }
    out_.Write(data, size);
    position_ = end;
  }

  // The same field with the same bytes as in the first pass, written already.
  void WriteAt(int64_t offset, const void* data, size_t size) override {
    const auto& patches = recorded_.Patches();
    if (next_ >= patches.size() || patches[next_].offset != offset || patches[next_].size != size ||
        std::memcmp(recorded_.Bytes(patches[next_]), data, size) != 0) {
      throw std::runtime_error(
          "an input file changed between the two passes that a FIFO or device as output needs");
    }
    ++next_;
  }
  int64_t Position() const override { return position_; }

 private:
  TByteSink& out_;
  const TPatchRecorder& recorded_;
  size_t next_ = 0;
  int64_t position_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace

TCompressionPlan PlanCompression(const TPackSettings& settings) {
  // Counted in 64 bits: where size_t has 32, jobs * memoryPerJob may not fit in it.
  const uint64_t jobs = std::max(1u, settings.jobs);
  const uint64_t inFlight = std::max<size_t>(settings.maxBytesInFlight, 1);
  const uint64_t piece = settings.pieceSize;
  // What the pack may hold, all in all; a worker holds its compressor, the piece it reads and
  // what it compresses that into (about as large), and needs its piece counted in flight.
  const uint64_t budget = inFlight + jobs * settings.memoryPerJob;
  const uint64_t worker = DeflaterStateSize(settings.level) + 2 * piece;
  TCompressionPlan plan;
  plan.threads = static_cast<unsigned>(std::clamp<uint64_t>(budget / (worker + piece), 1, jobs));
  const uint64_t held = plan.threads * worker;
  plan.maxBytesInFlight =
      static_cast<size_t>(budget > held ? std::min(inFlight, budget - held) : 1);
  return plan;
}

const TSourceReader& FileSourceReader() {
  static const TFileSourceReader reader;
  return reader;
}

void WriteSelfExtractor(TByteSink& sink, const std::vector<uint8_t>& stub,
                        const payload::TMetadata& metadata, const std::vector<TSourceFile>& files,
                        const TPackSettings& settings) {
  TPackProgress progress;
  if (sink.CanWriteAt()) {
    WriteInOnePass(sink, stub, metadata, files, settings, progress);
    return;
  }
  progress.passes = 2;
  TPatchRecorder recorder;
  TPackSettings measuring = settings;
  measuring.entryWritten = nullptr;
  WriteInOnePass(recorder, stub, metadata, files, measuring, progress);
  progress.pass = 2;
  TPatchedSink patched(sink, recorder);
  WriteInOnePass(patched, stub, metadata, files, settings, progress);
}

}  // namespace sfxkit
