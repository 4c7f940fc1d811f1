#include "sfxkit/cli/pack_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "payload/metadata_block.h"
#include "runtime/exceptions.h"
#include "sfxkit/cli/depfile.h"
#include "sfxkit/cli/listing_printer.h"
#include "sfxkit/cli/messages.h"
#include "sfxkit/cli/progress_line.h"
#include "sfxkit/pack/exclude_patterns.h"
#include "sfxkit/pack/file_list.h"
#include "sfxkit/pack/name_rules.h"
#include "sfxkit/pack/pack_pipeline.h"
#include "sfxkit/pack/pack_rules.h"
#include "sfxkit/pack/shipping_checks.h"
#include "sfxkit/pack/source_scan.h"
#include "sfxkit/pe/embedded_stub.h"
#include "sfxkit/pe/icon_file.h"
#include "sfxkit/pe/stub_image.h"
#include "sfxkit/pe/stub_resources.h"
#include "sfxkit/system/bounded_file.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/output_file.h"
#include "sfxkit/system/paths.h"

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

// A list of paths larger than this is no list a person made.
constexpr int64_t kMaxFileListSize = int64_t{64} << 20;

// Discards what it is given and keeps only the count.
class TCountingSink : public TByteSink {
 public:
  void Write(const void*, size_t size) override { position_ += static_cast<int64_t>(size); }
  void WriteAt(int64_t, const void*, size_t) override {}
  int64_t Position() const override { return position_; }

 private:
  int64_t position_ = 0;
};

// What --exclude left out, as the dry run shows it.
void PrintLeftOut(const TScanResult& scan, const std::vector<std::string>& patterns) {
  if (scan.excluded.empty()) return;
  std::printf("left out by --exclude:\n");
  for (const TLeftOut& left : scan.excluded) {
    std::printf("  %s  (%s)\n", DisplayText(left.name).c_str(),
                DisplayText(patterns[static_cast<size_t>(left.pattern)]).c_str());
  }
}

// pack --dry-run: compresses everything as a pack would, so that the sizes and the size limit
// are the real ones, and prints the listing of the file it would have written.
int RunDryPack(const std::vector<uint8_t>& stub, const TMetadata& metadata, const TScanResult& scan,
               const std::vector<std::string>& patterns, TPackSettings settings,
               const fs::path& output) {
  const std::vector<TSourceFile>& files = scan.files;
  TListing listing;
  listing.metadataOffset = static_cast<int64_t>(stub.size());
  listing.metadata = metadata;
  for (const TSourceFile& f : files) listing.entries.push_back({f.name, f.size, 0, 0});
  settings.entryWritten = [&](size_t file, int64_t packedSize) {
    listing.entries[file].packedSize = packedSize;
  };
  TCountingSink sink;
  WriteSelfExtractor(sink, stub, metadata, files, settings);
  listing.fileSize = sink.Position();
  size_t shown = 0;
  PrintListing(listing, [&](TListedEntry& e) {
    if (shown == listing.entries.size()) return false;
    e = listing.entries[shown++];
    return true;
  });
  PrintLeftOut(scan, patterns);
  std::printf("dry run: %s would be %lld bytes; nothing was written\n", DisplayPath(output).c_str(),
              static_cast<long long>(listing.fileSize));
  return 0;
}

// Windows joins and shows these paths as they are stored: with "\\" only, whatever was typed.
std::string WithWindowsSeparators(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string SameFileSentence(const fs::path& output, const fs::path& packed) {
  return "the output " + Quoted(output) + " is the same file as " + Quoted(packed) +
         ", which is to be packed; name another file with -o, or leave that one out with "
         "--exclude";
}

// The SOURCE folder that will hold the output once it is written, or empty: an output that does
// not exist yet is not met by the scan, so it is left out of the packing without a word.
fs::path SourceFolderHolding(const TOutputTarget& output, const std::vector<TSource>& sources) {
  if (output.kind != TOutputKind::kReplaceFile) return {};
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(output.path, ec).parent_path();
  if (ec) return {};
  for (const TSource& source : sources) {
    if (!fs::is_directory(source.path, ec)) continue;
    const fs::path root = FinalPath(source.path, ec);
    if (ec) continue;
    const fs::path relative = folder.lexically_relative(root);
    if (!relative.empty() && *relative.begin() != "..") return source.path;
  }
  return {};
}

// The SOURCE arguments, then the --under pairs. Throws TUsageError for a FOLDER that cannot be a
// stored folder, and when there is nothing to pack.
std::vector<TSource> GatherSources(const TPackArguments& a) {
  std::vector<TSource> sources;
  for (const std::string& s : a.sources) sources.push_back({PathFromUtf8(s), ""});
  for (size_t i = 0; i + 1 < a.underPairs.size(); i += 2) {
    std::string folder = a.underPairs[i];
    std::replace(folder.begin(), folder.end(), '\\', '/');
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (std::string why = folder.empty() ? "" : WhyNameRefused(folder); !why.empty()) {
      throw TUsageError("the folder \"" + DisplayText(a.underPairs[i]) + "\" of --under " + why);
    }
    sources.push_back({PathFromUtf8(a.underPairs[i + 1]), folder});
  }
  if (sources.empty()) {
    throw TUsageError("nothing to pack: give a SOURCE or --under FOLDER SOURCE");
  }
  return sources;
}

// Whether two names lead to the same place, whether or not anything is there yet.
bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

void SayUntracked(const TDepfile& depfile, const fs::path& output) {
  if (depfile.untracked.empty()) return;
  const std::string what = depfile.untracked.size() == 1
                               ? Quoted(depfile.untracked[0]) + " holds"
                               : std::to_string(depfile.untracked.size()) + " paths, " +
                                     Quoted(depfile.untracked[0]) + " the first, hold";
  const char c = depfile.firstUntrackedCharacter;
  const std::string character =
      c >= 0x20 && c < 0x7f ? "\"" + std::string(1, c) + "\"" : DisplayText(std::string(1, c));
  Say("warning: " + what + " " + character +
      ", which build tools do not read back from a depfile, so a build makes " + Quoted(output) +
      " again every time.");
}

}  // namespace

namespace {

// An -o onto a file pack reads would destroy it: a SOURCE, the stub, the icon or the file list.
// (The files found in the SOURCE folders are compared by the scan.)
void RefuseOutputOverInputs(const TOutputTarget& output, const TPackArguments& a,
                            const std::vector<TSource>& sources) {
  if (!output.existed) return;
  for (const TSource& source : sources) {
    if (SameFile(source.path, output.path)) {
      throw TUsageError(SameFileSentence(output.given, source.path));
    }
  }
  for (const auto& [file, what] : {std::pair{&a.stub, "the stub"}, std::pair{&a.icon, "the icon"},
                                   std::pair{&a.filesFrom, "the file list"}}) {
    if (!file->empty() && SameFile(PathFromUtf8(*file), output.path)) {
      throw TUsageError("the output " + Quoted(output.given) + " is the same file as " +
                        std::string(what) + " " + Quoted(PathFromUtf8(*file)) +
                        "; name another file with -o");
    }
  }
}

std::optional<TFileList> ReadFileList(const TPackArguments& a) {
  if (a.filesFrom.empty()) return std::nullopt;
  const fs::path path = PathFromUtf8(a.filesFrom);
  const std::vector<uint8_t> bytes = ReadSequentialFile(path, kMaxFileListSize, "the file list");
  return TFileList::Parse(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), a.nullSeparated,
      a.filesFrom == "-" ? "the file list on standard input" : "the file list " + Quoted(path));
}

// The stub to copy, --stub's or the built-in one, with the resources the options ask for.
std::vector<uint8_t> StubWithResources(const TPackArguments& a) {
  std::vector<uint8_t> stub;
  if (!a.stub.empty()) {
    if (a.stub == "-") throw TUsageError(WhyInputRefused(PathFromUtf8(a.stub), "the stub", "pack"));
    stub = LoadStub(PathFromUtf8(a.stub));
  } else {
    stub = EmbeddedStub();
    if (stub.empty()) {
      throw TUsageError("this sfxkit was built without a stub; give one with --stub STUB.exe");
    }
    if (std::string why = WhyStubRefused(stub); !why.empty()) {
      throw std::runtime_error("the stub built into sfxkit " + why);
    }
  }
  TStubResources resources;
  resources.version = a.version;
  resources.requireAdministrator = a.requireAdmin;
  if (std::string why = WhyVersionInfoRefused(a.version); !why.empty()) {
    throw std::runtime_error(why);
  }
  if (!a.icon.empty()) {
    if (a.icon == "-") throw TUsageError(WhyInputRefused(PathFromUtf8(a.icon), "the icon", "pack"));
    resources.icon =
        ParseIconFile(ReadBoundedFile(PathFromUtf8(a.icon), kMaxIconFileSize, "the icon"), a.icon);
  }
  return ApplyStubResources(stub, resources);
}

// Says the warnings and refusals of the scan and the checks; false when anything is refused.
bool SayFindings(const TScanResult& scan, const TMetadata& metadata, bool requireAdmin) {
  for (const std::string& w : scan.warnings) Say("warning: " + w);
  std::vector<std::string> refusals = scan.refusals;
  for (std::string& r : CheckNameCollisions(scan.files)) refusals.push_back(std::move(r));
  for (std::string& r : CheckMetadata(metadata, scan.files)) refusals.push_back(std::move(r));
  TShippingFindings findings = CheckBeforeShipping(metadata, requireAdmin, scan.files);
  for (const std::string& w : findings.warnings) Say("warning: " + w);
  for (std::string& r : findings.refusals) refusals.push_back(std::move(r));
  for (const std::string& r : refusals) Say(r);
  if (!refusals.empty()) Say("nothing was written.");
  return refusals.empty();
}

// Writes the file, and the depfile when there is one; returns the file's size. A failure is one
// sentence, with what it did to OUTPUT.
int64_t WriteOutput(const TOutputTarget& output, const std::vector<uint8_t>& stub,
                    const TMetadata& metadata, const TScanResult& scan,
                    const TPackSettings& settings,
                    const std::optional<TOutputTarget>& depfileTarget, const TDepfile& depfile) {
  const std::string outcome =
      output.kind != TOutputKind::kReplaceFile
          ? "; what reached " + Quoted(output.given) + " before is incomplete"
      : output.existed ? "; " + Quoted(output.given) + " was left as it was"
                       : "; nothing was written";
  std::unique_ptr<TOutputFile> depfileOut;
  int64_t size;
  try {
    // The depfile is written first and put in place last, so that a failure before the output
    // is in place leaves both as they were.
    if (depfileTarget) {
      depfileOut = std::make_unique<TOutputFile>(*depfileTarget);
      depfileOut->Write(depfile.text.data(), depfile.text.size());
    }
    TOutputFile out(output);
    WriteSelfExtractor(out, stub, metadata, scan.files, settings);
    size = out.Position();
    out.Commit();
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("out of memory" + outcome);
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what() + outcome);
  } catch (const runtime::Exception& e) {
    throw std::runtime_error(e.Message() + outcome);
  }
  if (depfileOut) {
    try {
      depfileOut->Commit(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::others_read);
    } catch (const std::exception& e) {
      throw std::runtime_error(e.what() + ("; " + Quoted(output.given) + " was written"));
    }
  }
  return size;
}

void PrintSummary(std::FILE* report, const TOutputTarget& output, const TScanResult& scan,
                  const std::vector<TSource>& sources, int64_t size) {
  int64_t unpacked = 0;
  for (const TSourceFile& f : scan.files) unpacked += f.size;
  std::string notes;
  if (const fs::path holder = SourceFolderHolding(output, sources); !holder.empty()) {
    notes += "; it lies in the SOURCE folder " + Quoted(holder) + " and is not packed itself";
  }
  if (!scan.excluded.empty()) {
    notes += "; --exclude left out " + std::to_string(scan.excluded.size()) +
             (scan.excluded.size() == 1 ? " file or folder" : " files and folders");
  }
  std::fprintf(report, "wrote %s: %zu files, %lld bytes packed into %lld bytes%s\n",
               DisplayPath(output.given).c_str(), scan.files.size(),
               static_cast<long long>(unpacked), static_cast<long long>(size), notes.c_str());
}

}  // namespace

int RunPack(const TPackArguments& a) {
  const std::vector<TSource> sources = GatherSources(a);
  TMetadata metadata;
  metadata.runTarget = WithWindowsSeparators(a.runTarget);
  metadata.shortcutName = a.shortcutName;
  metadata.defaultTargetDir = WithWindowsSeparators(a.targetDir);
  if (a.desktopShortcut) metadata.options |= payload::OPT_DESKTOP_SHORTCUT;
  if (a.startMenuShortcut) metadata.options |= payload::OPT_STARTMENU_SHORTCUT;
  if (a.runAfter) metadata.options |= payload::OPT_RUN_AFTER;
  if (std::string why = WhyOptionsRefused(metadata); !why.empty()) throw TUsageError(why);

  const TOutputTarget output = ResolveOutput(PathFromUtf8(a.output));
  std::optional<TOutputTarget> depfileTarget;
  if (!a.depfile.empty()) {
    depfileTarget = ResolveOutput(PathFromUtf8(a.depfile));
    if (SamePath(depfileTarget->path, output.path)) {
      throw TUsageError("--depfile and -o name the same file " + Quoted(output.given));
    }
  }
  RefuseOutputOverInputs(output, a, sources);
  TExcludePatterns exclude;
  for (const std::string& pattern : a.exclude) exclude.Add(pattern);
  const std::optional<TFileList> fileList = ReadFileList(a);
  const std::vector<uint8_t> stub = StubWithResources(a);

  TScanOptions scanOptions;
  if (output.kind != TOutputKind::kDescriptor) scanOptions.output = output.path;
  // The depfile is made again by every pack: one that lies among the sources is no input.
  if (depfileTarget && depfileTarget->kind == TOutputKind::kReplaceFile) {
    scanOptions.skip.push_back(depfileTarget->path);
  }
  scanOptions.followOutsideLinks = a.followOutsideLinks;
  scanOptions.exclude = &exclude;
  scanOptions.fileList = fileList ? &*fileList : nullptr;
  const TScanResult scan = ScanSources(sources, scanOptions);
  if (!scan.outputMet.empty()) throw TUsageError(SameFileSentence(output.given, scan.outputMet));
  if (!SayFindings(scan, metadata, a.requireAdmin)) return kExitFailure;

  // What the user reads goes where the output does not.
  std::FILE* const report = output.IsStandardOutput() ? stderr : stdout;
  TPackSettings settings;
  settings.level = a.level;
  settings.jobs = a.jobs > 0 ? a.jobs : std::max(1u, std::thread::hardware_concurrency());
  TProgressLine progress(!a.quiet && !a.verbose && StderrIsTerminal());
  settings.progress = [&](const TPackProgress& p) { progress.Show(p); };
  if (a.dryRun) return RunDryPack(stub, metadata, scan, exclude.Texts(), settings, output.given);
  if (a.verbose) {
    settings.entryWritten = [&](size_t file, int64_t packedSize) {
      std::fprintf(
          report, "packed %s: %lld bytes into %lld\n", DisplayText(scan.files[file].name).c_str(),
          static_cast<long long>(scan.files[file].size), static_cast<long long>(packedSize));
    };
  }
  TDepfile depfile;
  if (depfileTarget) {
    std::vector<fs::path> inputs;
    for (const TSourceFile& f : scan.files) inputs.push_back(f.path);
    inputs.insert(inputs.end(), scan.folders.begin(), scan.folders.end());
    if (!a.icon.empty()) inputs.push_back(PathFromUtf8(a.icon));
    if (!a.stub.empty()) inputs.push_back(PathFromUtf8(a.stub));
    if (!a.filesFrom.empty() && a.filesFrom != "-") inputs.push_back(PathFromUtf8(a.filesFrom));
    depfile = MakeDepfile(output.given, inputs, depfileTarget->given);
  }
  const int64_t size = WriteOutput(output, stub, metadata, scan, settings, depfileTarget, depfile);
  progress.Clear();
  SayUntracked(depfile, output.given);
  if (size > kMaxSignableSize) {
    Say("warning: " + DisplayPath(output.given) + " is " + std::to_string(size) +
        " bytes, more than 2 GiB, so Authenticode signing tools cannot sign it.");
  }
  if (!a.quiet) PrintSummary(report, output, scan, sources, size);
  return 0;
}

}  // namespace sfxkit
