#include "sfxkit/cli/pack_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "payload/metadata_block.h"
#include "runtime/exceptions.h"
#include "sfxkit/cli/depfile.h"
#include "sfxkit/cli/listing_printer.h"
#include "sfxkit/cli/messages.h"
#include "sfxkit/cli/progress_line.h"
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

// Discards what it is given and keeps only the count.
class TCountingSink : public TByteSink {
 public:
  void Write(const void*, size_t size) override { position_ += static_cast<int64_t>(size); }
  void WriteAt(int64_t, const void*, size_t) override {}
  int64_t Position() const override { return position_; }

 private:
  int64_t position_ = 0;
};

// pack --dry-run: compresses everything as a pack would, so that the sizes and the size limit
// are the real ones, and prints the listing of the file it would have written.
int RunDryPack(const std::vector<uint8_t>& stub, const TMetadata& metadata,
               const std::vector<TSourceFile>& files, TPackSettings settings,
               const fs::path& output) {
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
  std::printf("dry run: %s would be %lld bytes; nothing was written\n", DisplayPath(output).c_str(),
              static_cast<long long>(listing.fileSize));
  return 0;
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

bool SameFile(const fs::path& a, const fs::path& b) {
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

int RunPack(const TPackArguments& a) {
  const std::vector<TSource> sources = GatherSources(a);
  TMetadata metadata;
  metadata.runTarget = a.runTarget;
  metadata.shortcutName = a.shortcutName;
  metadata.defaultTargetDir = a.targetDir;
  if (a.desktopShortcut) metadata.options |= payload::OPT_DESKTOP_SHORTCUT;
  if (a.startMenuShortcut) metadata.options |= payload::OPT_STARTMENU_SHORTCUT;
  if (a.runAfter) metadata.options |= payload::OPT_RUN_AFTER;
  if (std::string why = WhyOptionsRefused(metadata); !why.empty()) throw TUsageError(why);

  const TOutputTarget output = ResolveOutput(PathFromUtf8(a.output));
  std::optional<TOutputTarget> depfileTarget;
  if (!a.depfile.empty()) {
    depfileTarget = ResolveOutput(PathFromUtf8(a.depfile));
    if (SameFile(depfileTarget->path, output.path)) {
      throw TUsageError("--depfile and -o name the same file " + Quoted(output.given));
    }
  }
  std::vector<uint8_t> stub;
  if (!a.stub.empty()) {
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
    Say(why + ".");
    return kExitFailure;
  }
  if (!a.icon.empty()) {
    resources.icon =
        ParseIconFile(ReadBoundedFile(PathFromUtf8(a.icon), kMaxIconFileSize, "the icon"), a.icon);
  }
  stub = ApplyStubResources(stub, resources);

  TScanOptions scanOptions;
  if (output.kind == TOutputKind::kReplaceFile) scanOptions.skip = {output.path};
  if (depfileTarget && depfileTarget->kind == TOutputKind::kReplaceFile) {
    scanOptions.skip.push_back(depfileTarget->path);
  }
  scanOptions.followOutsideLinks = a.followOutsideLinks;
  TScanResult scan = ScanSources(sources, scanOptions);
  for (const std::string& w : scan.warnings) Say("warning: " + w);
  std::vector<std::string> refusals = scan.refusals;
  for (std::string& r : CheckNameCollisions(scan.files)) refusals.push_back(std::move(r));
  for (std::string& r : CheckMetadata(metadata, scan.files)) refusals.push_back(std::move(r));
  TShippingFindings findings = CheckBeforeShipping(metadata, a.requireAdmin, scan.files);
  for (const std::string& w : findings.warnings) Say("warning: " + w);
  for (std::string& r : findings.refusals) refusals.push_back(std::move(r));
  if (!refusals.empty()) {
    for (const std::string& r : refusals) Say(r);
    Say("nothing was written.");
    return kExitFailure;
  }

  TPackSettings settings;
  settings.level = a.level;
  settings.jobs = a.jobs > 0 ? a.jobs : std::max(1u, std::thread::hardware_concurrency());
  TProgressLine progress(!a.quiet && StderrIsTerminal());
  settings.progress = [&](const TPackProgress& p) { progress.Show(p); };
  if (a.dryRun) return RunDryPack(stub, metadata, scan.files, settings, output.given);

  TDepfile depfile;
  if (depfileTarget) {
    std::vector<fs::path> inputs;
    for (const TSourceFile& f : scan.files) inputs.push_back(f.path);
    inputs.insert(inputs.end(), scan.folders.begin(), scan.folders.end());
    if (!a.icon.empty()) inputs.push_back(PathFromUtf8(a.icon));
    if (!a.stub.empty()) inputs.push_back(PathFromUtf8(a.stub));
    depfile = MakeDepfile(output.given, inputs, depfileTarget->given);
  }
  std::unique_ptr<TOutputFile> depfileOut;
  int64_t size;
  {
    // What a failure did to OUTPUT, said after its reason.
    const std::string outcome =
        output.kind == TOutputKind::kReplaceFile
            ? "; " + Quoted(output.given) + " was left as it was"
            : "; what reached " + Quoted(output.given) + " before is incomplete";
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
  }
  if (depfileOut) {
    try {
      depfileOut->Commit(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::others_read);
    } catch (const std::exception& e) {
      throw std::runtime_error(e.what() + ("; " + Quoted(output.given) + " was written"));
    }
  }
  progress.Clear();
  SayUntracked(depfile, output.given);
  if (size > kMaxSignableSize) {
    Say("warning: " + DisplayPath(output.given) + " is " + std::to_string(size) +
        " bytes, more than 2 GiB, so Authenticode signing tools cannot sign it.");
  }
  if (!a.quiet) {
    int64_t unpacked = 0;
    for (const TSourceFile& f : scan.files) unpacked += f.size;
    std::printf("wrote %s: %zu files, %lld bytes packed into %lld bytes\n",
                DisplayPath(output.given).c_str(), scan.files.size(),
                static_cast<long long>(unpacked), static_cast<long long>(size));
  }
  return 0;
}

}  // namespace sfxkit
