/*
 * Collects the files to pack, checks names and metadata, and writes stub, metadata and compressed
 * files as one output. ScanSources walks the sources and gathers problems as sentences instead of
 * stopping at the first, and CheckMetadata does the same for the settings, measured against the
 * scanned list. WriteSelfExtractor then cuts each file into units, which worker threads read and
 * deflate while the calling thread writes the results in order. It relies on the sizes recorded by
 * the scan, so a file that shrinks in between makes the packing fail.
 */
#include "sfxkit/pack.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "payload/payload_format.h"
#include "payload/pe_image.h"
#include "runtime/utf.h"
#include "sfxkit/file_io.h"
#include "sfxkit/name_rules.h"

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

std::string Quoted(const fs::path& path) { return "\"" + DisplayPath(path) + "\""; }

// Turns sources into entries, refusals and warnings in the TScanResult it is given. It keeps a
// reference to that result, which must outlive the scanner.
class TScanner {
 public:
  TScanner(TScanResult& result, const std::vector<fs::path>& skip) : result_(result) {
    std::error_code ec;
    for (const fs::path& p : skip) {
      // Paths are later compared by identity on disk, so one that does not exist yet can match
      // nothing and is dropped.
      if (fs::exists(p, ec)) skip_.push_back(p);
    }
  }

  void AddSource(const fs::path& source) {
    std::error_code ec;
    fs::file_status status = fs::status(source, ec);
    if (!fs::exists(status)) {
      fs::file_status link = fs::symlink_status(source, ec);
      Refuse(source, fs::is_symlink(link) ? "is a symbolic link to nothing" : "does not exist");
      return;
    }
    if (fs::is_directory(status)) {
      std::vector<fs::path> ancestors;
      // The empty prefix keeps the source folder's own name out of the stored names: for the
      // source "in", the file "in/sub/a.txt" is stored as "sub/a.txt".
      if (Walk(source, "", ancestors) == 0) {
        result_.warnings.push_back("the folder " + Quoted(source) + " holds no files to store.");
      }
      return;
    }
    // A source named outright is refused here, because leaving it out silently would ignore a
    // direct request. The same file met while walking a folder is just skipped in AddFile.
    if (Skipped(source)) {
      Refuse(source, "is the output file itself, which packing would replace");
      return;
    }
    fs::path name = source.filename();
    AddFile(source, PathToUtf8(name), status);
  }

 private:
  void Refuse(const fs::path& path, const std::string& why) {
    result_.refusals.push_back("cannot pack " + Quoted(path) + ": it " + why + ".");
  }

  bool Skipped(const fs::path& path) {
    std::error_code ec;
    for (const fs::path& s : skip_) {
      // Compares the files themselves, not the spelling of the paths, so a relative path or a link
      // to the output is recognized too.
      if (fs::equivalent(path, s, ec)) return true;
    }
    return false;
  }

  void AddFile(const fs::path& path, const std::string& name, const fs::file_status& status) {
    if (!fs::is_regular_file(status)) {
      Refuse(path, "is not a regular file");
      return;
    }
    if (Skipped(path)) return;
    std::string why = WhyNameRefused(name);
    if (!why.empty()) {
      result_.refusals.push_back("cannot pack " + Quoted(path) + ": its name " + why + ".");
      return;
    }
    try {
      // Opening the file now brings an unreadable one to light before any output is written, and
      // gives the size by which it is later cut into units.
      TFile file = TFile::OpenForReading(path);
      result_.files.push_back({path, name, file.Size()});
    } catch (const std::runtime_error& e) {
      result_.refusals.push_back(std::string(e.what()) + ".");
    }
  }

  // Returns the number of files stored from below dir, refused ones counted (a folder that only
  // holds refused files is not reported as empty on top).
  size_t Walk(const fs::path& dir, const std::string& prefix, std::vector<fs::path>& ancestors) {
    std::error_code ec;
    // ancestors holds the canonical paths of the folders being walked right now, not of all
    // folders seen. A link back to one of them would recurse without end, while two links to the
    // same unrelated folder are both followed.
    fs::path canonical = fs::canonical(dir, ec);
    for (const fs::path& a : ancestors) {
      if (!ec && a == canonical) {
        Refuse(dir, "is a symbolic link to a folder that holds it");
        return 1;  // not an empty folder: it is refused on its own account
      }
    }
    std::vector<fs::directory_entry> children;
    fs::directory_iterator it(dir, ec), end;
    if (ec) {
      Refuse(dir, "cannot be read (" + ErrnoText(ec.value()) + ")");
      return 1;
    }
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      children.push_back(*it);
    }
    // A failed increment makes the iterator equal to end, so the loop can finish with the error
    // still pending. Without this test a folder read only in part would pass as complete.
    if (ec) {
      Refuse(dir, "cannot be read (" + ErrnoText(ec.value()) + ")");
      return 1;
    }
    // The order in which a directory is listed is unspecified; sorting makes the order of the
    // messages repeatable.
    std::sort(children.begin(), children.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                return a.path().filename().native() < b.path().filename().native();
              });
    ancestors.push_back(canonical);
    size_t stored = 0;
    // Remembers how many empty folders were known before this one, so that those found below it
    // can be taken back if it proves empty itself. With only empty folders in "a/b/c", "c" is
    // noted first, then dropped when "b" comes out empty.
    const size_t emptyMark = empties_.size();
    for (const fs::directory_entry& child : children) {
      const fs::path& path = child.path();
      std::string name = prefix + PathToUtf8(path.filename());
      fs::file_status status = fs::status(path, ec);
      if (!fs::exists(status)) {
        Refuse(path, "is a symbolic link to nothing");
        ++stored;
        continue;
      }
      if (fs::is_directory(status)) {
        // Checked before descending, so a bad folder name gives one refusal instead of one for
        // each file below it.
        std::string why = WhyPartRefused(PathToUtf8(path.filename()));
        if (!why.empty()) {
          result_.refusals.push_back("cannot pack " + Quoted(path) + ": the folder's name " + why +
                                     ".");
          ++stored;
          continue;
        }
        size_t below = Walk(path, name + "/", ancestors);
        if (below == 0) empties_.push_back(path);
        stored += below;
        continue;
      }
      // AddFile reports its outcome only through the two lists, so their growth tells whether the
      // file counted. A skipped output file adds nothing, and a folder holding just that file is
      // treated as empty.
      size_t before = result_.files.size() + result_.refusals.size();
      AddFile(path, name, status);
      stored += result_.files.size() + result_.refusals.size() - before;
    }
    ancestors.pop_back();
    if (stored == 0) {
      // Only the outermost empty folder is worth naming; the caller names this one.
      empties_.resize(emptyMark);
    }
    return stored;
  }

 public:
  // The outermost folders below the sources that hold no file at any depth.
  const std::vector<fs::path>& EmptyFolders() const { return empties_; }

 private:
  std::vector<fs::path> empties_;
  TScanResult& result_;
  std::vector<fs::path> skip_;
};

}  // namespace

TScanResult ScanSources(const std::vector<fs::path>& sources, const std::vector<fs::path>& skip) {
  TScanResult result;
  TScanner scanner(result, skip);
  for (const fs::path& source : sources) scanner.AddSource(source);
  for (const fs::path& empty : scanner.EmptyFolders()) {
    result.warnings.push_back("the empty folder " + Quoted(empty) +
                              " cannot be stored (only files are) and is left out.");
  }
  // Being stable, the sort keeps equal names in the order they were scanned, so the refusal below
  // falls on the later source.
  std::stable_sort(result.files.begin(), result.files.end(),
                   [](const TSourceFile& a, const TSourceFile& b) { return a.name < b.name; });
  // Points into result.files, which must not grow or be reordered while the map is in use.
  std::map<std::string, const TSourceFile*> byKey;
  for (const TSourceFile& file : result.files) {
    // emplace leaves an existing entry alone, so each further clash is reported against the first
    // file with that key.
    auto [it, fresh] = byKey.emplace(CollisionKey(file.name), &file);
    if (fresh) continue;
    const TSourceFile& first = *it->second;
    if (first.name == file.name) {
      result.refusals.push_back("cannot pack " + Quoted(file.path) + ": " + Quoted(first.path) +
                                " is stored under the same name \"" + DisplayText(file.name) +
                                "\".");
    } else {
      result.refusals.push_back(
          "cannot pack " + Quoted(file.path) + ": its name \"" + DisplayText(file.name) +
          "\" and \"" + DisplayText(first.name) +
          "\" differ only in letter case, which Windows does not tell apart.");
    }
  }
  // A file where another entry needs a folder ("a" and "a/b", or "A" and "a/b"): on Windows the
  // second cannot be created.
  for (const TSourceFile& file : result.files) {
    // Looks up each folder the name needs: for "a/b/c" the keys of "a" and "a/b". The first hit
    // ends the loop, giving at most one refusal of this kind per file.
    for (size_t slash = file.name.find('/'); slash != std::string::npos;
         slash = file.name.find('/', slash + 1)) {
      auto it = byKey.find(CollisionKey(file.name.substr(0, slash)));
      if (it == byKey.end()) continue;
      result.refusals.push_back("cannot pack " + Quoted(file.path) + ": its name \"" +
                                DisplayText(file.name) + "\" needs a folder \"" +
                                DisplayText(file.name.substr(0, slash)) + "\" where \"" +
                                DisplayText(it->second->name) +
                                "\" is a file (Windows does not tell letter case apart).");
      break;
    }
  }
  return result;
}

// An empty field counts as not set and is not checked. Each field that is set passes checkText
// first, so the later checks work on valid UTF-8 without control characters.
std::vector<std::string> CheckMetadata(const TMetadata& metadata,
                                       const std::vector<TSourceFile>& files) {
  std::vector<std::string> refusals;
  const auto checkText = [&](const std::string& text, const char* what) {
    if (!runtime::IsValidUtf8(text)) {
      refusals.push_back(std::string("the ") + what + " \"" + DisplayText(text) +
                         "\" is not valid UTF-8.");
      return false;
    }
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20) {
        refusals.push_back(std::string("the ") + what + " \"" + DisplayText(text) +
                           "\" holds a control character.");
        return false;
      }
    }
    return true;
  };
  if (!metadata.runTarget.empty() && checkText(metadata.runTarget, "program to run")) {
    // Comparing keys lets the program be given with backslashes or in other letter case than the
    // stored name.
    std::string key = CollisionKey(metadata.runTarget);
    bool found = std::any_of(files.begin(), files.end(),
                             [&](const TSourceFile& f) { return CollisionKey(f.name) == key; });
    if (!found) {
      std::string sentence = "the program to run \"" + DisplayText(metadata.runTarget) +
                             "\" is not among the packed files";
      const TSourceFile* nearest = nullptr;
      size_t best = 0;
      for (const TSourceFile& f : files) {
        size_t d = EditDistance(key, CollisionKey(f.name));
        // On a tie the earlier file stays. nearest remains null only when there are no files at
        // all, and then no suggestion is made.
        if (!nearest || d < best) nearest = &f, best = d;
      }
      if (nearest)
        sentence += "; did you mean \"" + DisplayText(nearest->name) + "\"?";
      else
        sentence += ".";
      refusals.push_back(sentence);
    }
  }
  if (!metadata.shortcutName.empty() && checkText(metadata.shortcutName, "shortcut name")) {
    std::string why = WhyPartRefused(metadata.shortcutName);
    // WhyPartRefused lets a slash through and describes a backslash in general terms, so both are
    // tested here and get one message that fits a shortcut.
    if (metadata.shortcutName.find('/') != std::string::npos ||
        metadata.shortcutName.find('\\') != std::string::npos) {
      why = "holds a folder separator, and the stub creates no folder for it";
    }
    if (!why.empty()) {
      refusals.push_back("the shortcut name \"" + DisplayText(metadata.shortcutName) + "\" " + why +
                         ".");
    }
  }
  if (!metadata.defaultTargetDir.empty() && checkText(metadata.defaultTargetDir, "target folder")) {
    // Colon, slash and backslash are left off this list because a full path needs them.
    for (char c : std::string_view("<>\"|?*")) {
      if (metadata.defaultTargetDir.find(c) != std::string::npos) {
        refusals.push_back("the target folder \"" + metadata.defaultTargetDir + "\" holds \"" +
                           std::string(1, c) + "\", which Windows does not allow in a path.");
        break;
      }
    }
  }
  return refusals;
}

namespace {

// How many source bytes may be read and compressed ahead of the writer.
constexpr size_t kMaxBytesInFlight = size_t{64} << 20;

// One stretch of one source file, compressed on its own. An empty file has a single unit of length
// 0 with both first and last set.
struct TUnit {
  size_t file;
  int64_t offset;
  size_t length;
  bool first;
  bool last;
};

// With both fields empty the slot is not ready yet; a worker fills in either the piece or the
// error.
struct TResult {
  std::optional<TDeflatedPiece> piece;
  std::string error;
};

// Reads and deflates one unit; runs on a worker thread.
TDeflatedPiece CompressUnit(const TSourceFile& file, const TUnit& unit, int level) {
  // The bytes just before the unit serve as the dictionary, so matches can reach back over the cut
  // between pieces. At offset 0 there are none. The buffer holds the dictionary first and the unit
  // right behind it.
  size_t dictionary = static_cast<size_t>(std::min<int64_t>(unit.offset, kDeflateWindow));
  std::vector<uint8_t> buffer(dictionary + unit.length);
  if (!buffer.empty()) {
    TFile in = TFile::OpenForReading(file.path);
    size_t got =
        in.ReadAt(unit.offset - static_cast<int64_t>(dictionary), buffer.data(), buffer.size());
    // Only the range known from the scan is read, so a short read means the file has shrunk, and
    // the size stored for its entry would be wrong.
    if (got != buffer.size()) {
      throw std::runtime_error("\"" + DisplayPath(file.path) +
                               "\" became shorter while it was being packed");
    }
  }
  return DeflatePiece(buffer.data(), dictionary, buffer.data() + dictionary, unit.length, level,
                      unit.last);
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
      "the self-extracting file would be 4 GiB or larger, and Windows does not start such a "
      "file; nothing was written");
}

}  // namespace

// Runs the writer on the calling thread, where the callbacks in settings are called as well. Any
// failure, in a worker or in the writer, leaves as an exception after the workers have been
// joined.
void WriteSelfExtractor(TByteSink& sink, const std::vector<uint8_t>& stub,
                        const TMetadata& metadata, const std::vector<TSourceFile>& files,
                        const TPackSettings& settings) {
  std::vector<TUnit> units;
  TPackProgress progress;
  progress.filesTotal = files.size();
  for (size_t i = 0; i < files.size(); ++i) {
    int64_t offset = 0;
    const int64_t size = files[i].size;
    progress.bytesTotal += size;
    // The body runs at least once, so an empty file still gets a unit and with it a header, a
    // final block and a checksum. With pieceSize 4, a file of 10 bytes becomes units of 4, 4 and
    // 2. pieceSize must be above zero, or offset would never advance.
    do {
      size_t length = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(settings.pieceSize), size - offset));
      units.push_back(
          {i, offset, length, offset == 0, offset + static_cast<int64_t>(length) == size});
      offset += static_cast<int64_t>(length);
    } while (offset < size);
  }

  const unsigned jobs = std::max(1u, settings.jobs);
  // Pieces are written in order, so workers run ahead of the writer. The lead is bounded by the
  // bytes in flight rather than by a count of pieces: with a count, a run of small files behind
  // one large piece leaves most workers idle. The slots only bound the bookkeeping.
  const size_t window = std::max<size_t>(64 * jobs, 64);
  std::vector<TResult> slots(window);
  // Guards slots, next, consumed, bytesInFlight and stop. units and files do not change once the
  // workers run and are read without it.
  std::mutex mutex;
  std::condition_variable workReady, resultReady;
  size_t next = 0, consumed = 0;
  size_t bytesInFlight = 0;
  bool stop = false;
  const auto mayTake = [&] {
    // Keeps two units from sharing a slot: with a window of 64 and 10 units consumed, unit 74 has
    // to wait because unit 10 still owns slot 10.
    if (next >= consumed + window) return false;
    // The piece the writer waits for is always taken, whatever its size.
    return next == consumed || bytesInFlight + units[next].length <= kMaxBytesInFlight;
  };

  const auto work = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      // The end of the list is tested before mayTake, which reads units[next].
      workReady.wait(lock, [&] { return stop || next >= units.size() || mayTake(); });
      if (stop || next >= units.size()) return;
      size_t index = next++;
      bytesInFlight += units[index].length;
      // Reading and compressing happen outside the lock; otherwise the workers would run one after
      // the other.
      lock.unlock();
      TResult result;
      try {
        result.piece = CompressUnit(files[units[index].file], units[index], settings.level);
      } catch (const std::exception& e) {
        // An exception leaving a thread function would end the process, so its text travels
        // through the slot and the writer throws it again.
        result.error = e.what();
      }
      lock.lock();
      slots[index % window] = std::move(result);
      resultReady.notify_all();
    }
  };

  std::vector<std::thread> workers;
  // Must run before the function is left: the workers use its locals by reference, and destroying
  // a thread that is still joinable terminates the process. A worker busy with a unit finishes it
  // first.
  const auto stopWorkers = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    workReady.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
  };
  unsigned threads =
      static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(units.size(), 1)));
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);

  try {
    sink.Write(stub.data(), stub.size());
    // Without files there is no deflate stream to take the padding, so it goes in front of the
    // metadata. A size of 1003 gets (8 - 3) % 8 = 5 zeros; the outer remainder turns 8 into 0 when
    // the size already fits.
    if (files.empty()) {
      // The whole size is known already; the zeros lie in the stub's region, which the stub never
      // reads.
      int64_t size = sink.Position() + payload::kMetadataFixedSize +
                     static_cast<int64_t>(metadata.runTarget.size() + metadata.shortcutName.size() +
                                          metadata.defaultTargetDir.size()) +
                     payload::kTrailerSize;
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
      TResult result;
      {
        std::unique_lock lock(mutex);
        resultReady.wait(lock, [&] {
          const TResult& r = slots[i % window];
          return r.piece.has_value() || !r.error.empty();
        });
        result = std::move(slots[i % window]);
        // A moved-from optional still reports a value, so the slot has to be cleared; otherwise
        // unit i + window would seem ready before it was compressed.
        slots[i % window] = TResult();
        ++consumed;
        bytesInFlight -= units[i].length;
      }
      workReady.notify_all();
      // Units are taken in order, so of several failures the one earliest in the list is reported.
      if (!result.error.empty()) throw std::runtime_error(result.error);
      const TUnit& unit = units[i];
      const TSourceFile& file = files[unit.file];
      if (unit.first) {
        writer.BeginEntry(file.name, file.size);
        packedStart = sink.Position();
        uint8_t header[2];
        ZlibHeader(settings.level, header);
        writer.AppendPackedData(header, 2);
        // 1 is the starting value of Adler-32, and each entry is a zlib stream with a checksum of
        // its own.
        adler = 1;
      }
      // The padding must go in before the last piece, because that piece ends with the final block
      // and no block may follow it.
      if (i + 1 == units.size()) {
        // The final size is known only now: this piece, the Adler-32 and the trailer follow.
        // The pieces before ended on a byte boundary (the header, or a sync flush).
        int64_t end = sink.Position() + static_cast<int64_t>(result.piece->bytes.size()) + 4 +
                      payload::kTrailerSize;
        for (int b = EmptyBlocksToAlign(end); b > 0; --b) {
          writer.AppendPackedData(kEmptyStoredBlock, sizeof kEmptyStoredBlock);
        }
      }
      writer.AppendPackedData(result.piece->bytes.data(), result.piece->bytes.size());
      // Checked after each piece with the trailer counted in, so an oversized output stops early
      // instead of after all files are compressed.
      if (sink.Position() + payload::kTrailerSize > kMaxOutputSize) RefuseTooLarge();
      // Joins the checksums the workers computed separately; this needs the source length of the
      // later part, not its compressed size.
      adler = CombineAdler(adler, result.piece->adler, unit.length);
      progress.bytesDone += static_cast<int64_t>(unit.length);
      if (unit.last) {
        // zlib stores the checksum with the highest byte first: 0x11E60398 is written as 11 E6 03
        // 98.
        const uint8_t check[4] = {static_cast<uint8_t>(adler >> 24),
                                  static_cast<uint8_t>(adler >> 16),
                                  static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
        writer.AppendPackedData(check, 4);
        writer.EndEntry();
        if (settings.entryWritten) settings.entryWritten(unit.file, sink.Position() - packedStart);
        ++progress.filesDone;
      }
      if (settings.progress) settings.progress(progress);
    }
    writer.Finish();
    // Also covers what the check in the loop did not count: the last checksum, whatever Finish
    // adds, and an output without files.
    if (sink.Position() > kMaxOutputSize) RefuseTooLarge();
  } catch (...) {
    stopWorkers();
    throw;
  }
  stopWorkers();
}

}  // namespace sfxkit
